// A loopback HTTP/1.1 server for the update client's tests: real sockets, one thread, bound to
// 127.0.0.1 on a port the system picks.
//
// Each connection gets the current Scenario: the server reads the request (headers and the
// announced body), records its bytes, waits the scenario's delay, then either sends the canned
// response bytes as they are or closes without a word. The canned responses below cover the
// service's reply, error pages, non-JSON bodies, over-long replies and replies cut short.
//
// The server stops in its destructor, and by itself after `lifetime` in any case, so that a
// stuck test cannot leave it running. Serve() and the readers may be called from any thread;
// one mutex guards the scenario and the recorded requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

struct Scenario {
  std::string response;                // the bytes sent back, status line included
  std::chrono::milliseconds delay{0};  // pause between the request and the answer
  bool drop = false;                   // close the connection instead of answering
  // Sending slowly: `chunkSize` bytes at a time (0: all at once) with `chunkDelay` between.
  size_t chunkSize = 0;
  std::chrono::milliseconds chunkDelay{0};
  // When set, the answer to each request is the scenario it returns (given the request's bytes).
  std::function<Scenario(const std::string& request)> route = nullptr;
};

// How a package is served.
struct PackageServing {
  bool ranges = true;                // "Range: bytes=N-" is answered with 206 and the rest
  size_t cutAt = std::string::npos;  // the whole length is announced, but only the bytes
                                     // before this offset of the package are sent
  int errorStatus = 0;               // not 0: an error page with this status instead
  size_t chunkSize = 0;              // sent slowly, as Scenario
  std::chrono::milliseconds chunkDelay{0};
};

// The answer to a GET of `package` as `how` says, honouring the request's Range header.
Scenario PackageAnswer(const std::string& request, const std::string& package,
                       const PackageServing& how);
// "METHOD /path" of a request.
std::string RequestTarget(const std::string& request);
// The request's body (after its headers), without a terminating zero byte.
std::string RequestBody(const std::string& request);

// A complete response with `body`, its true Content-Length and the given status and type.
std::string HttpResponse(int status, const std::string& contentType, const std::string& body);
// The service's JSON answer (200, application/json).
std::string JsonResponse(const std::string& json);
// A response that announces `missing` bytes more than it carries; the server then closes.
std::string CutShortResponse(const std::string& json, size_t missing);

class TestHttpServer {
 public:
  explicit TestHttpServer(std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool Started() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>/api/": the base URL of the service it plays.
  std::string BaseUrl() const;

  // The behaviour for the connections that follow.
  void Serve(const Scenario& scenario);
  // Every request received so far, as bytes, in order.
  std::vector<std::string> Requests() const;
  // Waits up to `timeout` for the server to have closed `count` connections.
  bool WaitForConnections(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Run(std::chrono::steady_clock::time_point end);
  void Handle(int connection, std::chrono::steady_clock::time_point end);

  int listener_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;              // guarded by lock_
  Scenario scenario_;                  // guarded by lock_
  std::vector<std::string> requests_;  // guarded by lock_
  size_t closed_ = 0;                  // guarded by lock_
  std::thread thread_;
};

}  // namespace qv::test
