// A TLS server on the loopback interface for the update client's HTTPS tests: the openssl
// program's s_server with a throwaway self-signed certificate, answering one connection with
// canned response bytes.
//
// The certificate and key are made in a scratch folder of their own, removed with the server.
// The server takes one connection and ends; it is also killed in the destructor and by itself
// after a bounded lifetime. Used from the test's thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qv::test {

// Whether the openssl program can be run here.
bool OpensslAvailable();

class OpensslServer {
 public:
  // `altName` is the certificate's subjectAltName, e.g. "IP:127.0.0.1" or "DNS:elsewhere".
  OpensslServer(const std::string& altName, const std::string& response);
  ~OpensslServer();
  OpensslServer(const OpensslServer&) = delete;
  OpensslServer& operator=(const OpensslServer&) = delete;

  // Whether the server is listening; false after any failure in setting it up.
  bool Started() const { return started_; }
  // "https://127.0.0.1:<port>/api/".
  std::string BaseUrl() const;
  // The certificate (PEM) that the server shows, to be trusted as a CA file.
  std::string CertificateFile() const { return folder_ + "/cert.pem"; }

 private:
  bool Start(const std::string& altName, const std::string& response);

  std::string folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace qv::test
