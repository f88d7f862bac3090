#pragma once
// A small HTTPS server on 127.0.0.1 for the transport tests: real OpenSSL on the server side,
// throw-away certificates made in memory, one connection at a time, every request recorded and
// answered by the test's handler. Each answer closes its connection.
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct TTestCert {
  std::shared_ptr<EVP_PKEY> Key;
  std::shared_ptr<X509> Cert;
  std::string Pem() const;
  std::string Sha1Thumbprint() const;  // "AA:BB:..." via OpenSSL's digest
};

// A certificate for CommonName with the DNS and IP names given ("DNS:localhost", "IP:127.0.0.1"),
// signed by Issuer (self-signed when null); CA makes it a certificate authority.
TTestCert MakeTestCert(const std::string& CommonName, const std::vector<std::string>& AltNames,
                       const TTestCert* Issuer = nullptr, bool CA = false);

struct TRecordedRequest {
  std::string Method, Path;
  std::vector<std::string> Headers;  // "Name: value" lines as sent
  std::string Body;
  // Value of the first header with this name (ignoring case); empty when absent.
  std::string Header(const std::string& Name) const;
  bool HasHeader(const std::string& Name) const;
};

class TTlsTestServer;

// How a busy host sends an answer: it thinks before its head and between head and body, then
// sends the body at a steady rate.
struct TAnswerPacing {
  std::chrono::milliseconds BeforeHead{0};
  std::chrono::milliseconds AfterHead{0};
  std::size_t BodyBytesPerSecond = 0;  // 0: at once
};

// Writes one answer part by part, for answers that are slow, endless or come in chunks.
class TAnswerWriter {
 public:
  // False once the client is gone or the server is stopping: nothing more goes out.
  bool Send(std::string_view Data);
  // Waits ADelay; false when the client leaves or the server stops meanwhile.
  bool Pause(std::chrono::milliseconds ADelay);
  // Sends AAnswer (a head, then its body) paced so; false as Send.
  bool SendPaced(std::string_view AAnswer, const TAnswerPacing& APacing);
  // Bytes sent so far.
  std::size_t Sent() const { return FSent; }

 private:
  friend class TTlsTestServer;
  TAnswerWriter(SSL* Ssl, TTlsTestServer& Server) : FSsl(Ssl), FServer(Server) {}
  SSL* FSsl;
  TTlsTestServer& FServer;
  std::size_t FSent = 0;
};

class TTlsTestServer {
 public:
  using THandler = std::function<std::string(const TRecordedRequest&)>;
  using TStreamHandler = std::function<void(const TRecordedRequest&, TAnswerWriter&)>;
  explicit TTlsTestServer(const TTestCert& ServerCert);
  ~TTlsTestServer();

  int Port() const { return FPort; }
  std::string URL(const std::string& Path = "/") const;
  void SetHandler(THandler Handler);
  // Answers every request through the writer instead (SetHandler switches back).
  void SetStreamHandler(TStreamHandler Handler);
  std::vector<TRecordedRequest> Requests();
  // How many handshakes the server completed.
  int Handshakes();

  // A complete HTTP/1.1 answer with Content-Length and "Connection: close".
  static std::string Answer(int Status, const std::string& Reason, const std::string& ContentType,
                            const std::string& Body, const std::vector<std::string>& ExtraHeaders = {});
  // A host's answer to the session's SOAP calls: RetrieveServiceContent, Login, else Logout.
  static std::string SessionAnswer(const TRecordedRequest& Request);

 private:
  friend class TAnswerWriter;
  void Run();
  void Serve(int Fd);

  TTestCert FCert;
  int FListen = -1;
  int FPort = 0;
  std::mutex FLock;
  THandler FHandler;
  TStreamHandler FStreamHandler;
  bool FStopping = false;
  std::vector<TRecordedRequest> FRequests;
  int FHandshakes = 0;
  std::thread FThread;
};
