/*
 * Builds canned HTTP/1.1 responses, answers package downloads with optional Range handling, and
 * runs a one-thread loopback server that serves connections one after another. The constructor
 * binds and listens, then starts Run. Run polls the listener in short slices, hands each accepted
 * socket to Handle, and counts closed connections. Handle reads one request and records it, picks
 * the current scenario (or the one its route returns), waits, then writes the response. The test
 * thread and the server thread share lock_ and changed_: stopping_ cuts every wait short, and
 * closed_ wakes WaitForConnections.
 */
#include "update/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Each poll lasts at most this long, so the server notices a stop or the end of its lifetime
// within about 50 ms.
constexpr auto kSlice = std::chrono::milliseconds(50);
// Reading a request stops once this many bytes (1 MiB) have arrived, even if the announced body is
// longer.
constexpr size_t kRequestCap = 1 << 20;

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// The Content-Length of a request's headers; 0 when there is none.
size_t ContentLength(const std::string& headers) {
  std::string lower(headers);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Because the match needs a leading CRLF, only a header at the start of a line counts, never the
  // request line.
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text, so strtoul starts just after the colon and skips the
  // blanks before the number.
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

std::string HttpResponse(int status, const std::string& contentType, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
         "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string JsonResponse(const std::string& json) {
  return HttpResponse(200, "application/json", json);
}

// Example: 30 bytes of json with missing 10 announce Content-Length 40 but carry 30 bytes. Handle
// then shuts the write side, so the client sees the body end early.
std::string CutShortResponse(const std::string& json, size_t missing) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(json.size() + missing) + "\r\nConnection: close\r\n\r\n" + json;
}

// Returns everything before the second space, e.g. "POST /api/updates" from "POST /api/updates
// HTTP/1.1". With no space the result is empty; with only one space the whole request is returned.
std::string RequestTarget(const std::string& request) {
  const size_t first = request.find(' ');
  if (first == std::string::npos) return {};
  const size_t second = request.find(' ', first + 1);
  return request.substr(0, second);
}

std::string RequestBody(const std::string& request) {
  const size_t end = request.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  // Every trailing zero byte is removed, not only one, because the client's form body ends in a
  // zero.
  std::string body = request.substr(end + 4);
  while (!body.empty() && body.back() == '\0') body.pop_back();
  return body;
}

Scenario PackageAnswer(const std::string& request, const std::string& package,
                       const PackageServing& how) {
  Scenario answer;
  answer.chunkSize = how.chunkSize;
  answer.chunkDelay = how.chunkDelay;
  if (how.errorStatus != 0) {
    answer.response = HttpResponse(how.errorStatus, "text/html", "<html>no package</html>");
    return answer;
  }
  std::string lower(request);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t from = 0;
  const size_t range = lower.find("\r\nrange: bytes=");
  // With ranges off, a Range header is ignored and the whole package is sent as 200 with
  // Accept-Ranges: none.
  const bool ranged = how.ranges && range != std::string::npos;
  if (ranged) from = std::strtoul(lower.c_str() + range + 15, nullptr, 10);
  if (ranged && from >= package.size()) {
    answer.response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                      std::to_string(package.size()) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return answer;
  }
  std::string head;
  if (ranged) {
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(package.size() - 1) + "/" + std::to_string(package.size()) + "\r\n";
  } else {
    head = "HTTP/1.1 200 OK\r\nAccept-Ranges: none\r\n";
  }
  head += "Content-Type: application/octet-stream\r\nContent-Length: " +
          std::to_string(package.size() - from) + "\r\nConnection: close\r\n\r\n";
  // The sent part stops at cutAt, but never before from and never past the package. For 1000
  // bytes, from 400 and cutAt 600, it sends bytes 400 to 599 while announcing 600. A cutAt below
  // from sends no body, and the default npos sends everything.
  const size_t end = std::min(package.size(), std::max(how.cutAt, from));
  answer.response = head + package.substr(from, end - from);
  return answer;
}

TestHttpServer::TestHttpServer(std::chrono::milliseconds lifetime) {
  // On any failure the constructor returns with listener_ still -1, so Started() is false and no
  // thread runs.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back the one it chose.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  // The thread starts only after listener_ and port_ are set, because Run reads listener_. The
  // lifetime becomes one fixed deadline that Run and Handle both check.
  thread_ = std::thread([this, end = Clock::now() + lifetime] { Run(end); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The listener is closed only after the join, so the server thread never polls a closed
  // descriptor.
  if (listener_ >= 0) ::close(listener_);
}

std::string TestHttpServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/api/";
}

void TestHttpServer::Serve(const Scenario& scenario) {
  std::lock_guard<std::mutex> hold(lock_);
  scenario_ = scenario;
}

std::vector<std::string> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

bool TestHttpServer::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(lock_);
  // True as soon as closed_ reaches count, false if the timeout passes first; closed_ counts every
  // connection since construction.
  return changed_.wait_for(hold, timeout, [&] { return closed_ >= count; });
}

void TestHttpServer::Run(Clock::time_point end) {
  while (Clock::now() < end) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
    }
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Handle(connection, end);
    ::close(connection);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Counted after close, so a waiter woken here knows the connection has ended for the client.
      ++closed_;
    }
    changed_.notify_all();
  }
}

void TestHttpServer::Handle(int connection, Clock::time_point end) {
  // The request: headers, then as many body bytes as they announce, within the lifetime.
  std::string request;
  size_t wanted = std::string::npos;
  while (request.size() < wanted && request.size() < kRequestCap && Clock::now() < end) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
    }
    pollfd wait{connection, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    char chunk[4096];
    ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    request.append(chunk, static_cast<size_t>(got));
    size_t headersEnd = request.find("\r\n\r\n");
    if (wanted == std::string::npos && headersEnd != std::string::npos) {
      // Example: a blank line at offset 96 and Content-Length 20 give wanted = 96 + 4 + 20 = 120.
      wanted = headersEnd + 4 + ContentLength(request.substr(0, headersEnd + 2));
    }
  }

  Scenario scenario;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Recorded before any delay, and even when incomplete, so Requests() already shows it while
    // the answer is pending.
    requests_.push_back(request);
    scenario = scenario_;
  }
  if (scenario.route) scenario = scenario.route(request);
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The delay ends early when the server stops.
    if (changed_.wait_for(hold, scenario.delay, [&] { return stopping_; })) return;
  }
  // A dropped scenario sends nothing; Run then closes the socket.
  if (scenario.drop) return;
  size_t sent = 0;
  const size_t chunk = scenario.chunkSize ? scenario.chunkSize : scenario.response.size();
  while (sent < scenario.response.size()) {
    if (sent > 0 && scenario.chunkDelay.count() > 0) {
      std::unique_lock<std::mutex> hold(lock_);
      if (changed_.wait_for(hold, scenario.chunkDelay, [&] { return stopping_; })) return;
    }
    ssize_t put = ::send(connection, scenario.response.data() + sent,
                         std::min(chunk, scenario.response.size() - sent), MSG_NOSIGNAL);
    if (put <= 0) break;  // the client gave up
    sent += static_cast<size_t>(put);
  }
  ::shutdown(connection, SHUT_WR);
}

}  // namespace qv::test
