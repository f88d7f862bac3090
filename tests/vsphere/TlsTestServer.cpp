/*
 * Makes certificates with OpenSSL and runs an HTTPS server that presents one of them on the
 * loopback address. The constructor listens and starts a thread; that thread takes a client,
 * shakes hands, reads one request, records it and lets the handler set at that moment answer.
 * Handlers, stop flag, recorded requests and handshake count are shared with the test's thread
 * under FLock. A handler runs without that lock, because TAnswerWriter takes it to look at the
 * stop flag.
 */
#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace {

void Check(bool Ok, const char* What) {
  if (!Ok) throw std::runtime_error(std::string("test certificate: ") + What);
}

// The order of calls matters: "hash" reads Cert's public key and "keyid:always" the Issuer's key
// identifier, so both must be in place. Value uses the syntax of OpenSSL's configuration files.
void AddExt(X509* Cert, X509* Issuer, int Nid, const std::string& Value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, Issuer, Cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(Cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return S;
}

}  // namespace

std::string TTestCert::Pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, Cert.get());
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so the text is copied before the BIO is freed.
  std::string r(data, static_cast<size_t>(n));
  BIO_free(bio);
  return r;
}

std::string TTestCert::Sha1Thumbprint() const {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(Cert.get(), EVP_sha1(), md, &n);
  std::string r;
  char buf[4];
  for (unsigned i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, i ? ":%02X" : "%02X", md[i]);
    r += buf;
  }
  return r;
}

TTestCert MakeTestCert(const std::string& CommonName, const std::vector<std::string>& AltNames,
                       const TTestCert* Issuer, bool CA) {
  static int serial = 1;
  TTestCert c;
  c.Key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(c.Key != nullptr, "key");
  c.Cert.reset(X509_new(), X509_free);
  X509* x = c.Cert.get();
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, c.Key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1,
                             -1, 0);
  // Without an issuer the certificate names and signs itself, so its own subject has to be filled
  // in before this point.
  X509* issuer = Issuer ? Issuer->Cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(issuer));
  AddExt(x, issuer, NID_basic_constraints, CA ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (CA) AddExt(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExt(x, issuer, NID_subject_key_identifier, "hash");
  if (Issuer) AddExt(x, issuer, NID_authority_key_identifier, "keyid:always");
  if (!AltNames.empty()) {
    std::string sans;
    for (const std::string& n : AltNames) sans += (sans.empty() ? "" : ",") + n;
    AddExt(x, issuer, NID_subject_alt_name, sans);
  }
  // Signing comes last because the signature covers all the fields above; a later change would
  // break it.
  Check(X509_sign(x, Issuer ? Issuer->Key.get() : c.Key.get(), EVP_sha256()) > 0, "sign");
  return c;
}

std::string TRecordedRequest::Header(const std::string& Name) const {
  // The colon is part of the comparison, so "Content" does not match "Content-Length: 5". A line
  // shorter than the name merely compares unequal.
  const std::string want = Lower(Name) + ":";
  for (const std::string& h : Headers)
    if (Lower(h.substr(0, want.size())) == want) {
      std::string v = h.substr(want.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
  return std::string();
}

// Tells a header sent with an empty value from one not sent, which Header returns alike.
bool TRecordedRequest::HasHeader(const std::string& Name) const {
  const std::string want = Lower(Name) + ":";
  for (const std::string& h : Headers)
    if (Lower(h.substr(0, want.size())) == want) return true;
  return false;
}

TTlsTestServer::TTlsTestServer(const TTestCert& ServerCert) : FCert(ServerCert) {
  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListen < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads back
  // which one. Once listen succeeds, clients can connect even before the thread accepts.
  if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListen, 8) != 0 ||
      getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("bind/listen");
  FPort = ntohs(a.sin_port);
  FHandler = [](const TRecordedRequest&) { return Answer(200, "OK", "text/plain", "hello"); };
  FThread = std::thread([this] { Run(); });
}

TTlsTestServer::~TTlsTestServer() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopping = true;
  }
  // shutdown wakes the thread out of accept4. The socket is closed after the join, so its number
  // cannot be reused while the thread may still accept on it.
  shutdown(FListen, SHUT_RDWR);
  FThread.join();
  close(FListen);
}

std::string TTlsTestServer::URL(const std::string& Path) const {
  return "https://127.0.0.1:" + std::to_string(FPort) + Path;
}

void TTlsTestServer::SetHandler(THandler Handler) {
  std::lock_guard<std::mutex> g(FLock);
  FHandler = std::move(Handler);
  // Serve prefers a stream handler, so it has to go for the new handler to take effect.
  FStreamHandler = nullptr;
}

void TTlsTestServer::SetStreamHandler(TStreamHandler Handler) {
  std::lock_guard<std::mutex> g(FLock);
  FStreamHandler = std::move(Handler);
}

// Looks at the stop flag once per call, so an endless answer has to go out in many calls for the
// server to be able to stop.
bool TAnswerWriter::Send(std::string_view Data) {
  {
    std::lock_guard<std::mutex> g(FServer.FLock);
    if (FServer.FStopping) return false;
  }
  while (!Data.empty()) {
    const int n = SSL_write(FSsl, Data.data(), static_cast<int>(std::min<std::size_t>(Data.size(), 1 << 20)));
    if (n <= 0) {
      ERR_clear_error();
      return false;
    }
    Data.remove_prefix(static_cast<std::size_t>(n));
    FSent += static_cast<std::size_t>(n);
  }
  return true;
}

bool TAnswerWriter::Pause(std::chrono::milliseconds ADelay) {
  // The client says nothing more after its request: anything readable is its leaving.
  const auto deadline = std::chrono::steady_clock::now() + ADelay;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(FServer.FLock);
      if (FServer.FStopping) return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd p{SSL_get_fd(FSsl), POLLIN | POLLRDHUP, 0};
    // Waits at most 50 ms at a time so that stopping is noticed soon: a delay of 120 ms polls for
    // about 50, 50 and 20. Any poll result but a timeout, errors included, ends the answer.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50))) != 0) return false;
  }
}

bool TAnswerWriter::SendPaced(std::string_view AAnswer, const TAnswerPacing& APacing) {
  const std::size_t blank = AAnswer.find("\r\n\r\n");
  // The four bytes of the blank line belong to the head; an answer without one is all head.
  const std::size_t headEnd = blank == std::string_view::npos ? AAnswer.size() : blank + 4;
  if (!Pause(APacing.BeforeHead) || !Send(AAnswer.substr(0, headEnd)) || !Pause(APacing.AfterHead)) return false;
  std::string_view body = AAnswer.substr(headEnd);
  if (APacing.BodyBytesPerSecond == 0) return Send(body);
  // Steps of a tenth of a second, each due by the clock: a late step catches up.
  constexpr auto kStep = std::chrono::milliseconds(100);
  const auto start = std::chrono::steady_clock::now();
  std::size_t due = 0;
  for (int step = 1; !body.empty(); ++step) {
    // Total due since the start, so rounding does not add up: 25 bytes a second gives 2, 5, 7, 10,
    // and 5 a second sends nothing in the first step and one byte in the second.
    const std::size_t next = APacing.BodyBytesPerSecond * static_cast<std::size_t>(step) / 10;
    if (!Send(body.substr(0, next - due))) return false;
    body.remove_prefix(std::min(body.size(), next - due));
    due = next;
    if (body.empty()) break;
    const auto left = start + step * kStep - std::chrono::steady_clock::now();
    if (!Pause(std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(left))))
      return false;
  }
  return true;
}

std::vector<TRecordedRequest> TTlsTestServer::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

int TTlsTestServer::Handshakes() {
  std::lock_guard<std::mutex> g(FLock);
  return FHandshakes;
}

std::string TTlsTestServer::Answer(int Status, const std::string& Reason, const std::string& ContentType,
                                   const std::string& Body, const std::vector<std::string>& ExtraHeaders) {
  std::string r = "HTTP/1.1 " + std::to_string(Status) + " " + Reason + "\r\n";
  if (!ContentType.empty()) r += "Content-Type: " + ContentType + "\r\n";
  for (const std::string& h : ExtraHeaders) r += h + "\r\n";
  r += "Content-Length: " + std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body;
  return r;
}

// Looks for the call's name as plain text anywhere in the body, so the order of the checks decides
// when a body holds both names.
std::string TTlsTestServer::SessionAnswer(const TRecordedRequest& Request) {
  const auto soap = [](const std::string& Body) {
    return Answer(200, "OK", "text/xml; charset=utf-8",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope "
                  "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>" +
                      Body + "</soapenv:Body></soapenv:Envelope>");
  };
  if (Request.Body.find("RetrieveServiceContent") != std::string::npos)
    return soap(
        "<RetrieveServiceContentResponse xmlns=\"urn:vim25\"><returnval>"
        "<rootFolder type=\"Folder\">ha-folder-root</rootFolder>"
        "<about><apiType>HostAgent</apiType><apiVersion>7.0</apiVersion></about>"
        "<sessionManager type=\"SessionManager\">ha-sessionmgr</sessionManager>"
        "</returnval></RetrieveServiceContentResponse>");
  if (Request.Body.find("Login") != std::string::npos)
    return soap(
        "<LoginResponse xmlns=\"urn:vim25\"><returnval><key>52a0</key><userName>root</userName>"
        "<fullName>root</fullName><loginTime>2026-12-16T12:00:00Z</loginTime>"
        "<lastActiveTime>2026-12-16T12:00:00Z</lastActiveTime><locale>en</locale>"
        "<messageLocale>en</messageLocale></returnval></LoginResponse>");
  return soap("<LogoutResponse xmlns=\"urn:vim25\"/>");
}

void TTlsTestServer::Run() {
  // A client that drops a refused handshake leaves writes to a closed socket: they must fail
  // with EPIPE here rather than end the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // shut down
    // A client that stalls cannot hold the server beyond this.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Serve(fd);
    close(fd);
  }
}

// A refused handshake is neither counted nor recorded; a request cut short after it is counted but
// not recorded.
void TTlsTestServer::Serve(int Fd) {
  // A new context for each connection means a client cannot resume an earlier session: each one
  // goes through a full handshake.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  SSL_CTX_use_certificate(ctx.get(), FCert.Cert.get());
  SSL_CTX_use_PrivateKey(ctx.get(), FCert.Key.get());
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), Fd);
  if (SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();
    return;
  }
  {
    std::lock_guard<std::mutex> g(FLock);
    ++FHandshakes;
  }
  std::string data;
  char buf[16384];
  size_t headerEnd = std::string::npos;
  size_t want = 0;
  for (;;) {
    // With the blank line at 100 and a Content-Length of 20 the request is whole at 124 bytes.
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + want) break;
    const int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) {
      ERR_clear_error();
      return;
    }
    data.append(buf, static_cast<size_t>(n));
    // Searches all the data so far, so a blank line split between two reads is still found.
    if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
      TRecordedRequest probe;
      size_t pos = data.find("\r\n") + 2;
      while (pos < headerEnd) {
        const size_t e = data.find("\r\n", pos);
        probe.Headers.push_back(data.substr(pos, e - pos));
        pos = e + 2;
      }
      const std::string cl = probe.Header("Content-Length");
      want = cl.empty() ? 0 : std::stoul(cl);
    }
  }
  TRecordedRequest req;
  const size_t lineEnd = data.find("\r\n");
  const std::string line = data.substr(0, lineEnd);
  // "GET /a HTTP/1.1" has its spaces at 3 and 6, so the path is the 2 characters from position 4.
  const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
  req.Method = line.substr(0, sp1);
  req.Path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = lineEnd + 2;
  while (pos < headerEnd) {
    const size_t e = data.find("\r\n", pos);
    req.Headers.push_back(data.substr(pos, e - pos));
    pos = e + 2;
  }
  req.Body = data.substr(headerEnd + 4, want);
  THandler handler;
  TStreamHandler streamHandler;
  {
    std::lock_guard<std::mutex> g(FLock);
    // Recorded before the answer goes out, so a client that has its answer finds the request in
    // Requests(). The handlers are copied to run after the lock is released, and the test may
    // replace them meanwhile.
    FRequests.push_back(req);
    handler = FHandler;
    streamHandler = FStreamHandler;
  }
  if (streamHandler) {
    TAnswerWriter writer(ssl.get(), *this);
    streamHandler(req, writer);
  } else {
    const std::string answer = handler(req);
    SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
  }
  // Sends the TLS closing message, so the client can tell a finished answer from a cut connection.
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}
