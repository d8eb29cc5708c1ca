/*
 * Sets up a one-shot TLS server for tests. Start makes a scratch folder and has openssl write a
 * self-signed certificate and key into it. It then writes the canned response to a file, picks a
 * free loopback port and spawns s_server with that file as its stdin. It polls the server's log
 * until s_server reports it is accepting, the child exits, or ten seconds pass. The destructor
 * stops the child and removes the folder, whatever state Start left behind.
 */
#include "update/openssl_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "update/child_process.h"

namespace qv::test {

namespace {

// Passed to `timeout`, so s_server is killed after this many seconds even if no client ever
// connects.
constexpr const char* kLifetimeSeconds = "30";

// A loopback port that was free a moment ago.
uint16_t FreePort() {
  // Binding with port 0 lets the kernel choose a free port, which getsockname reads back. The
  // socket is closed before s_server binds, so another process could take the port in between.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

bool OpensslAvailable() {
  return RunProcess({"openssl", "version"}, "/dev/null") == 0;
}

OpensslServer::OpensslServer(const std::string& altName, const std::string& response) {
  started_ = Start(altName, response);
}

bool OpensslServer::Start(const std::string& altName, const std::string& response) {
  char scratch[] = "/tmp/qv_update_tls_XXXXXX";
  if (!::mkdtemp(scratch)) return false;
  folder_ = scratch;
  const std::string log = folder_ + "/server.log";
  if (RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                  "/CN=qv update test", "-addext", "subjectAltName=" + altName, "-keyout",
                  folder_ + "/key.pem", "-out", CertificateFile()},
                 folder_ + "/req.log") != 0) {
    return false;
  }
  {
    std::ofstream out(folder_ + "/response", std::ios::binary);
    out << response;
  }
  port_ = FreePort();
  if (port_ == 0) return false;
  // One connection, answered with the response file on stdin; `timeout` ends a stuck server.
  pid_ = SpawnProcess({"timeout", kLifetimeSeconds, "openssl", "s_server", "-accept",
                       "127.0.0.1:" + std::to_string(port_), "-cert", CertificateFile(), "-key",
                       folder_ + "/key.pem", "-naccept", "1"},
                      folder_ + "/response", log);
  if (pid_ < 0) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    // s_server's stdout and stderr go to this log, and it prints ACCEPT once it is listening.
    if (FileText(log).find("ACCEPT") != std::string::npos) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // it ended without listening
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

OpensslServer::~OpensslServer() {
  StopProcess(pid_);
  if (!folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

std::string OpensslServer::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/api/";
}

}  // namespace qv::test
