// Xerces-C is linked from its archive with libcurl opened on first use
// (support/curl_on_demand.c): no program loads libcurl at start, and a document
// Xerces fetches over HTTP still arrives through the real library.
#include <arpa/inet.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

namespace oxmere {
namespace {

bool curlLoaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libcurl")) *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

// One HTTP/1.0 answer on a loopback port, then the socket closes.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string body) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    listen(listener, 1);
    worker = std::thread([this, body] {
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) return;
      // The request ends at its blank line.
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      requestLine = request.substr(0, request.find("\r\n"));
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!write(client, answer.data(), answer.size());
      close(client);
    });
  }
  ~OneAnswerServer() { finish(); }
  // Waits for the answer to be sent; the request line read, or empty.
  std::string finish() {
    if (worker.joinable()) {
      shutdown(listener, SHUT_RDWR);
      worker.join();
      close(listener);
    }
    return requestLine;
  }
  int port = 0;

 private:
  std::string requestLine;
  int listener = -1;
  std::thread worker;
};

TEST(CurlOnDemandTest, LibcurlIsOpenedOnlyWhenADocumentIsFetched) {
  // Xerces started as every program starts it: libcurl stays out.
  xercesc::XMLPlatformUtils::Initialize();
  EXPECT_FALSE(curlLoaded());

  OneAnswerServer server("<?xml version=\"1.0\"?><doc><item>fetched</item></doc>");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/doc.xml";
  xercesc::XercesDOMParser parser;
  XMLCh* wide = xercesc::XMLString::transcode(url.c_str());
  {
    xercesc::URLInputSource source(wide);
    parser.parse(source);
  }
  xercesc::XMLString::release(&wide);
  ASSERT_NE(nullptr, parser.getDocument());
  xercesc::DOMElement* root = parser.getDocument()->getDocumentElement();
  ASSERT_NE(nullptr, root);
  char* text = xercesc::XMLString::transcode(root->getTextContent());
  EXPECT_STREQ("fetched", text);
  xercesc::XMLString::release(&text);
  EXPECT_EQ("GET /doc.xml HTTP/1.1", server.finish().substr(0, 21));
  EXPECT_TRUE(curlLoaded());
}

}  // namespace
}  // namespace oxmere
