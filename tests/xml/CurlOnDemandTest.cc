// Xerces-C is linked from its archive with libcurl opened on first use
// (support/curl_on_demand.c): no program loads libcurl at start, and a document
// Xerces fetches over HTTP still arrives through the real library.
#include <arpa/inet.h>
#include <dlfcn.h>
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

// The stand-ins of support/curl_on_demand.c, with libcurl's own signatures.
extern "C" {
void* curl_easy_init(void);
int curl_easy_setopt(void* handle, int option, ...);
int curl_easy_getinfo(void* handle, int info, ...);
void curl_easy_cleanup(void* handle);
}

// libcurl's numbers: each option's number tells the type of its argument.
constexpr int kWriteData = 10001, kUrl = 10002, kWriteFunction = 20011, kMaxFileSize = 114,
              kMaxFileSizeLarge = 30117;
constexpr int kResponseCode = 0x200002, kSizeDownload = 0x600008, kEffectiveUrl = 0x100001;
constexpr int kFileSizeExceeded = 63;

size_t collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

TEST(CurlOnDemandTest, EveryKindOfOptionAndInformationPassesThroughToLibcurl) {
  // Symptom: the stand-ins called libcurl's variadic curl_easy_setopt and
  // curl_easy_getinfo through pointers to functions that are not variadic, which is
  // undefined; every kind of value must still arrive as libcurl reads it.
  void* library = dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  // The one call the stand-ins do not cover; the handle is libcurl's own.
  auto perform = reinterpret_cast<int (*)(void*)>(dlsym(library, "curl_easy_perform"));
  ASSERT_NE(perform, nullptr);
  const std::string body = "<?xml version=\"1.0\"?><doc>forty-two bytes, no more</doc>";

  struct Case {
    int limitOption;  // a long, or a 64-bit size
    long long limit;
    int result;
  };
  const Case cases[] = {
      {kMaxFileSizeLarge, static_cast<long long>(body.size()) - 1, kFileSizeExceeded},
      {kMaxFileSize, static_cast<long long>(body.size()), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limitOption);
    OneAnswerServer server(body);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/doc.xml";
    void* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    std::string got;
    EXPECT_EQ(curl_easy_setopt(handle, kUrl, url.c_str()), 0);
    EXPECT_EQ(curl_easy_setopt(handle, kWriteFunction, &collect), 0);
    EXPECT_EQ(curl_easy_setopt(handle, kWriteData, &got), 0);
    if (c.limitOption == kMaxFileSize)
      EXPECT_EQ(curl_easy_setopt(handle, kMaxFileSize, static_cast<long>(c.limit)), 0);
    else
      EXPECT_EQ(curl_easy_setopt(handle, kMaxFileSizeLarge, c.limit), 0);
    EXPECT_EQ(perform(handle), c.result);
    long status = 0;
    long long size = -1;
    const char* effective = nullptr;
    EXPECT_EQ(curl_easy_getinfo(handle, kResponseCode, &status), 0);
    EXPECT_EQ(curl_easy_getinfo(handle, kSizeDownload, &size), 0);
    EXPECT_EQ(curl_easy_getinfo(handle, kEffectiveUrl, &effective), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(effective ? std::string(effective) : "", url);
    // Over the limit, nothing of the document is taken.
    EXPECT_EQ(got, c.result == 0 ? body : "");
    EXPECT_EQ(size, c.result == 0 ? static_cast<long long>(body.size()) : 0);
    curl_easy_cleanup(handle);
    server.finish();
  }
  dlclose(library);
}

}  // namespace
}  // namespace oxmere
