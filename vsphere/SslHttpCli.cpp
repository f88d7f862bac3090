/*
 * Runs HTTPS requests on one libcurl easy handle. Request resets the handle and the counters of
 * the last request, sets the options anew and blocks in curl_easy_perform, while the static
 * callbacks of TImpl get the client as their argument and fill its fields. Callbacks that catch an
 * exception or hit a limit leave it in TImpl and stop the transfer; Request turns that state into
 * a throw afterwards. A new connection passes SslCtx and VerifyChain before the answer's head and
 * body arrive; a reused one goes without both.
 */
#include "vsphere/SslHttpCli.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>

#include "foundation/AppVersion.h"
#include "foundation/TextUtils.h"
#include "vsphere/URLUtils.h"

namespace {

// Bound of FErrorBody. OnWrite drops what lies beyond it but still reports the bytes as taken, so
// a long error page ends as a status error and not as a broken transfer.
constexpr size_t kMaxErrorBody = 1024 * 1024;
// The header spells these two numbers out because it does not include curl.h; the build stops here
// if they ever differ from libcurl's.
static_assert(EHttpException::kAnswerTooLarge == CURLE_FILESIZE_EXCEEDED);
static_assert(EHttpException::kTimedOut == CURLE_OPERATION_TIMEDOUT);

void EnsureCurlGlobal() {
  // The global set-up must come before the first easy handle and must not run in two threads at
  // once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "host:port" of an absolute URL, host lower-cased; empty when it does not parse.
std::string HostPortOf(const char* Url) {
  std::string r;
  if (!Url) return r;
  CURLU* u = curl_url();
  if (!u) return r;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, Url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    for (const char* c = host; *c; ++c) r += LowerAscii(*c);
    r += ':';
    r += port;
  }
  // Both pointers are still null when an earlier step failed, which curl_free accepts.
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return r;
}

TDateTime AsnTimeToDateTime(const ASN1_TIME* T) {
  std::tm tm{};
  if (!T || ASN1_TIME_to_tm(T, &tm) != 1) return TDateTime();
  // ASN1_TIME_to_tm yields UTC, hence timegm; mktime would shift the time by the local zone.
  return TDateTime::FromTimeT(timegm(&tm));
}

std::string NameOneLine(const X509_NAME* Name) {
  if (!Name) return std::string();
  // Without a buffer OpenSSL allocates the text itself, so it has to go back through OPENSSL_free.
  char* s = X509_NAME_oneline(Name, nullptr, 0);
  std::string r = s ? s : "";
  OPENSSL_free(s);
  return r;
}

std::string CommonName(const X509_NAME* Name) {
  // Searching from -1 starts before the first entry, so the first common name counts when there
  // are several.
  const int i = Name ? X509_NAME_get_index_by_NID(Name, NID_commonName, -1) : -1;
  if (i < 0) return std::string();
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Name, i)));
  std::string r = n > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)) : "";
  OPENSSL_free(utf8);
  return r;
}

std::string TrimLineEnd(std::string_view S) {
  while (!S.empty() && (S.back() == '\r' || S.back() == '\n')) S.remove_suffix(1);
  return std::string(S);
}

}  // namespace

std::string Sha1ThumbprintText(const uint8_t* Digest, size_t Length) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  // A byte 0x3A becomes "3A". The 20 bytes of a SHA-1 digest give 40 digits and 19 colons, 59
  // characters.
  for (size_t i = 0; i < Length; ++i) {
    if (i) r += ':';
    r += hex[Digest[i] >> 4];
    r += hex[Digest[i] & 15];
  }
  return r;
}

std::string DefaultHttpAgent() { return "BrontavexG2/" + GetAppProductVersion(); }

struct TQLSslHttpCli::TImpl {
  CURL* Curl = nullptr;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  // An exception must not unwind through libcurl's C frames, so the callback stores it here and
  // Request rethrows it once curl_easy_perform has returned.
  std::exception_ptr CallbackError;
  bool Post = false;
  std::int64_t Received = 0;  // bytes of this request's answer written to the receive stream
  bool TooLarge = false;
  // The pace (see Timeout). Moved counts bytes sent and received, head lines included, and
  // only grows; BodySeen is libcurl's body count at the last look, which a followed relocation
  // starts afresh. Pace samples Moved at least kPaceStep apart, oldest first: its front is the
  // newest sample at least 2 x Timeout old once the leg is that old.
  using TClock = std::chrono::steady_clock;
  static constexpr auto kPaceStep = std::chrono::milliseconds(250);
  bool Underway = false;  // the leg's connection is open and its request on its way
  std::int64_t Moved = 0;
  curl_off_t BodySeen = 0;
  // When Moved was last seen to change, and its value then; the limit on silence is measured from
  // here.
  std::pair<TClock::time_point, std::int64_t> LastMove;
  std::deque<std::pair<TClock::time_point, std::int64_t>> Pace;
  bool TooSlow = false;

  ~TImpl() {
    // Null when the constructor threw because it got no handle.
    if (Curl) curl_easy_cleanup(Curl);
  }

  static TQLSslHttpCli* Self(void* P) { return static_cast<TQLSslHttpCli*>(P); }

  // Called by OpenSSL once per handshake with the whole chain: records the server's certificate
  // first, then judges it by the pin or by OpenSSL's own chain verification.
  static int VerifyChain(X509_STORE_CTX* Ctx, void* Arg) {
    TQLSslHttpCli* self = Self(Arg);
    try {
      X509* cert = X509_STORE_CTX_get0_cert(Ctx);
      // Cleared before recording, so an exception halfway leaves no fields of an earlier
      // certificate behind.
      self->ClearPeerCert();
      if (cert) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLen = 0;
        self->PeerCertIssuerOneLine = NameOneLine(X509_get_issuer_name(cert));
        self->PeerCertSubjectOneLine = NameOneLine(X509_get_subject_name(cert));
        self->PeerCertSubjectCName = CommonName(X509_get_subject_name(cert));
        self->PeerCertValidNotBefore = AsnTimeToDateTime(X509_get0_notBefore(cert));
        self->PeerCertValidNotAfter = AsnTimeToDateTime(X509_get0_notAfter(cert));
        if (X509_digest(cert, EVP_sha1(), md, &mdLen) == 1)
          self->PeerCertSha1Thumbprint = Sha1ThumbprintText(md, mdLen);
        self->PeerCertInfoValid = true;
      }
      // A pin replaces chain verification: a self-signed certificate passes when its thumbprint
      // matches, and one from a known authority is refused when it does not. A missing certificate
      // or a failed digest counts as a mismatch.
      if (!self->ExpectedSha1Thumbprint.empty()) {
        const bool match = cert && !self->PeerCertSha1Thumbprint.empty() &&
                           SameTextAscii(self->PeerCertSha1Thumbprint, TrimText(self->ExpectedSha1Thumbprint));
        // OpenSSL keeps this code as the connection's verify result, which libcurl reads after the
        // handshake.
        X509_STORE_CTX_set_error(Ctx, match ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
        self->PeerCertRefused = !match;
        return match ? 1 : 0;
      }
    } catch (...) {
      // An exception while recording or comparing ends the handshake too, but leaves
      // PeerCertRefused false, since the certificate was not judged.
      X509_STORE_CTX_set_error(Ctx, X509_V_ERR_UNSPECIFIED);
      return 0;
    }
    // The result can also be negative on an internal error; whatever is not 1 counts as refused.
    const int verified = X509_verify_cert(Ctx);
    self->PeerCertRefused = verified != 1;
    return verified;
  }

  // libcurl calls it while setting up each new TLS connection, before the handshake. A request on
  // a kept connection does not come here, so the certificate record of the earlier handshake
  // stays.
  static CURLcode SslCtx(CURL*, void* SslCtx, void* Arg) {
    TQLSslHttpCli* self = Self(Arg);
    SSL_CTX* ctx = static_cast<SSL_CTX*>(SslCtx);
    // A new connection: the record describes its handshake or nothing.
    self->ClearPeerCert();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (!self->AdditionalTrustedCertsPEM.empty()) {
      X509_STORE* store = SSL_CTX_get_cert_store(ctx);
      // The BIO reads the string in place, so AdditionalTrustedCertsPEM must not change until
      // BIO_free.
      BIO* bio = BIO_new_mem_buf(self->AdditionalTrustedCertsPEM.data(),
                                 static_cast<int>(self->AdditionalTrustedCertsPEM.size()));
      if (!bio) return CURLE_OUT_OF_MEMORY;
      int added = 0;
      // Reading stops at the end of the text or at the first block that does not parse;
      // certificates added before that stay in the store.
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        // The store holds its own reference, so this one is released whether or not the
        // certificate was added.
        X509_free(cert);
      }
      BIO_free(bio);
      // A text that adds no certificate fails the connection instead of silently leaving only the
      // default roots.
      if (added == 0) return CURLE_SSL_CACERT_BADFILE;
    }
    // This callback takes the place of OpenSSL's own verification, which is why VerifyChain has to
    // call X509_verify_cert itself when there is no pin.
    SSL_CTX_set_cert_verify_callback(ctx, VerifyChain, self);
    return CURLE_OK;
  }

  static size_t OnHeader(char* Data, size_t Size, size_t Count, void* Arg) {
    TQLSslHttpCli* self = Self(Arg);
    const size_t n = Size * Count;
    self->FImpl->Moved += static_cast<std::int64_t>(n);
    try {
      const std::string line = TrimLineEnd(std::string_view(Data, n));
      // Each status line starts a new head, as after a followed relocation, so type and reason of
      // the head before are dropped.
      if (line.starts_with("HTTP/")) {
        self->FContentType.clear();
        self->FReasonPhrase.clear();
        const auto sp = line.find(' ');
        if (sp != std::string::npos) {
          const auto sp2 = line.find(' ', sp + 1);
          // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, giving status 404 and phrase
          // "Not Found". Without a second space the phrase stays empty.
          TryStrToInt(line.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1),
                      self->FStatusCode);
          if (sp2 != std::string::npos) self->FReasonPhrase = line.substr(sp2 + 1);
        }
        return n;
      }
      const auto colon = line.find(':');
      if (colon == std::string::npos) return n;
      const std::string name = line.substr(0, colon);
      const std::string value = TrimText(line.substr(colon + 1));
      if (SameTextAscii(name, "Content-Type")) {
        self->FContentType = value;
      } else if (SameTextAscii(name, "Set-Cookie")) {
        // Only the name=value pair travels back; attributes are the host's business.
        const std::string pair = TrimText(value.substr(0, value.find(';')));
        char* url = nullptr;
        curl_easy_getinfo(self->FImpl->Curl, CURLINFO_EFFECTIVE_URL, &url);
        if (!pair.empty() && pair.find('=') != std::string::npos) {
          self->FCookie = pair;
          // Bound to the URL in effect now, not to the one first asked: after a relocation the
          // cookie belongs to the host that really sent it.
          self->FCookieHost = HostPortOf(url);
        }
      }
    } catch (...) {
      self->FImpl->CallbackError = std::current_exception();
      // Any count other than n makes libcurl end the transfer; Request then finds CallbackError.
      return 0;
    }
    return n;
  }

  static size_t OnWrite(char* Data, size_t Size, size_t Count, void* Arg) {
    TQLSslHttpCli* self = Self(Arg);
    const size_t n = Size * Count;
    try {
      long status = 0;
      curl_easy_getinfo(self->FImpl->Curl, CURLINFO_RESPONSE_CODE, &status);
      // Must be the same test as at the end of Request, so that the body of an answer that raises
      // is in FErrorBody and not in the receive stream.
      if (status >= 400 || (status >= 300 && !self->FollowRelocation)) {
        const size_t room = kMaxErrorBody - std::min(kMaxErrorBody, self->FErrorBody.size());
        self->FErrorBody.append(Data, std::min(room, n));
      } else if (self->RcvStream) {
        const std::int64_t max = self->MaxReceiveBytes;
        // Checked before writing, so the stream never passes the limit: with a maximum of 1000 and
        // 900 received, a block of 100 is written and one of 101 ends the transfer. Subtracting
        // instead of adding keeps the sum from overflowing.
        if (max > 0 && static_cast<std::int64_t>(n) > max - self->FImpl->Received) {
          self->FImpl->TooLarge = true;
          return 0;  // libcurl ends the transfer
        }
        self->RcvStream->WriteBuffer(Data, static_cast<int64_t>(n));
        self->FImpl->Received += static_cast<std::int64_t>(n);
      }
    } catch (...) {
      self->FImpl->CallbackError = std::current_exception();
      return 0;
    }
    return n;
  }

  // Each leg (the request, then each followed relocation) is judged from the moment its
  // connection is open: opening it is the connect time-out's part.
  static int OnPrereq(void* Arg, char*, char*, int, int) {
    TImpl& impl = *Self(Arg)->FImpl;
    const auto now = TClock::now();
    impl.Underway = true;
    // Moved runs on across legs; only the reference points start again, so bytes and time of an
    // earlier leg do not count for this one.
    impl.LastMove = {now, impl.Moved};
    impl.Pace.assign(1, impl.LastMove);
    return CURL_PREREQFUNC_OK;
  }

  // libcurl calls it about once a second while nothing moves. A window of twice the time-out
  // lets a host think up to the time-out and still keep the pace at kMinBytesPerSecond.
  static int OnProgress(void* Arg, curl_off_t, curl_off_t DlNow, curl_off_t, curl_off_t UlNow) {
    TQLSslHttpCli* self = Self(Arg);
    TImpl& impl = *self->FImpl;
    const curl_off_t body = DlNow + UlNow;
    // Adds what is new since the last look: with BodySeen at 5000, a count of 5200 adds 200, while
    // a count of 300 means libcurl started afresh and adds 300.
    impl.Moved += body >= impl.BodySeen ? body - impl.BodySeen : body;
    impl.BodySeen = body;
    if (!impl.Underway) return 0;
    const auto now = TClock::now();
    // Has to precede the silence test, or bytes that have just arrived after a long pause would
    // come too late to save the request.
    if (impl.Moved != impl.LastMove.second) impl.LastMove = {now, impl.Moved};
    const auto span = std::chrono::seconds(self->Timeout);
    if (now - impl.LastMove.first >= span) return impl.Cut();
    // Sampling at most every 250 ms bounds the queue: with a Timeout of 30 the window of 60
    // seconds takes about 240 samples, however often libcurl calls.
    if (now - impl.Pace.back().first >= kPaceStep) impl.Pace.emplace_back(now, impl.Moved);
    while (impl.Pace.size() > 1 && now - impl.Pace[1].first >= 2 * span) impl.Pace.pop_front();
    const auto& [since, base] = impl.Pace.front();
    // With a Timeout of 30, fewer than 30720 bytes over at least 60 seconds end the request, an
    // average below 512 bytes a second. A younger leg is not judged by pace yet.
    if (now - since >= 2 * span && impl.Moved - base < kMinBytesPerSecond * self->Timeout) return impl.Cut();
    return 0;
  }

  int Cut() {
    // libcurl reports a stop from here only as aborted by a callback; the flag lets Request name
    // it a time-out.
    TooSlow = true;
    return 1;  // libcurl ends the transfer
  }

  static size_t OnRead(char* Buffer, size_t Size, size_t Count, void* Arg) {
    TQLSslHttpCli* self = Self(Arg);
    try {
      if (!self->SendStream) return 0;
      return static_cast<size_t>(self->SendStream->Read(Buffer, static_cast<int64_t>(Size * Count)));
    } catch (...) {
      self->FImpl->CallbackError = std::current_exception();
      // Returning 0 would mean the end of the body, so a failed read needs the abort code.
      return CURL_READFUNC_ABORT;
    }
  }
};

TQLSslHttpCli::TQLSslHttpCli() : FImpl(std::make_unique<TImpl>()) {
  // Comes before curl_easy_init, which relies on the global set-up.
  EnsureCurlGlobal();
  FImpl->Curl = curl_easy_init();
  if (!FImpl->Curl) throw EHttpException("httpGET / RDE[" + std::to_string(CURLE_FAILED_INIT) + "] no HTTP handle", 0,
                                         CURLE_FAILED_INIT);
}

// Defined here because the unique_ptr needs the complete TImpl to delete it, and the header only
// declares that type.
TQLSslHttpCli::~TQLSslHttpCli() = default;

void TQLSslHttpCli::ClearPeerCert() {
  PeerCertInfoValid = false;
  PeerCertRefused = false;
  PeerCertIssuerOneLine.clear();
  PeerCertSubjectOneLine.clear();
  PeerCertSubjectCName.clear();
  PeerCertValidNotBefore = TDateTime();
  PeerCertValidNotAfter = TDateTime();
  PeerCertSha1Thumbprint.clear();
}

void TQLSslHttpCli::NotifySessionClosed() {
  if (OnSessionClosed) OnSessionClosed();
}

void TQLSslHttpCli::ClearCookie() {
  FCookie.clear();
  FCookieHost.clear();
}

void TQLSslHttpCli::Get() { Request(false); }
void TQLSslHttpCli::Post() { Request(true); }

void TQLSslHttpCli::Close() {
  // A reset handle keeps its connection cache, so only a new handle really drops the connection.
  CURL* fresh = curl_easy_init();
  // The new handle is made before the old one goes, so FImpl->Curl is never null. No options need
  // carrying over, since Request sets them every time.
  if (!fresh) return;
  curl_easy_cleanup(FImpl->Curl);
  FImpl->Curl = fresh;
}

void TQLSslHttpCli::Request(bool APost) {
  CURL* c = FImpl->Curl;
  const std::string kind = APost ? "httpPOST" : "httpGET";
  // Clears the options but keeps live connections for reuse. Whatever a request needs must
  // therefore be set again below.
  curl_easy_reset(c);
  FImpl->CallbackError = nullptr;
  FImpl->Received = 0;
  FImpl->TooLarge = false;
  FImpl->TooSlow = false;
  FImpl->Underway = false;
  FImpl->Moved = 0;
  FImpl->BodySeen = 0;
  FImpl->Pace.clear();
  FImpl->ErrorBuffer[0] = 0;
  FStatusCode = 0;
  FReasonPhrase.clear();
  FContentType.clear();
  FErrorBody.clear();

  auto fail = [&](CURLcode code, const std::string& reason) {
    throw EHttpException(kind + " / RDE[" + std::to_string(static_cast<int>(code)) + "] " + reason, 0,
                         static_cast<int>(code));
  };

  curl_slist* headers = nullptr;
  // libcurl does not copy the header list, so it must outlive curl_easy_perform. The guard refers
  // to the variable itself and thus frees the list as it stands on leaving, by return or by throw.
  struct HeaderList {
    curl_slist*& L;
    ~HeaderList() { curl_slist_free_all(L); }
  } headerGuard{headers};
  auto addHeader = [&](const std::string& Line) {
    // On failure the old list is still intact and owned by headers, so the result is tested before
    // it is assigned.
    curl_slist* n = curl_slist_append(headers, Line.c_str());
    if (!n) fail(CURLE_OUT_OF_MEMORY, "out of memory");
    headers = n;
  };

  curl_easy_setopt(c, CURLOPT_URL, URL.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, FollowRelocation ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(LocationChangeMaxCount));
  // Refuses an answer whose announced length is too large before its body; the write callback
  // stops one without.
  if (MaxReceiveBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxReceiveBytes));
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Keeps libcurl from using signals for its time-outs, which does not work with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, FImpl->ErrorBuffer);
  if (!Agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, Agent.c_str());

  if (!Username.empty() || !Password.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
  }

  // An empty proxy text also stops libcurl from reading one from the environment.
  if (ProxyHost.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, ProxyHost.c_str());
    int port = 0;
    // A port that is no number is passed over, leaving the choice to libcurl.
    if (!ProxyPort.empty() && TryStrToInt(ProxyPort, port)) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(port));
    // Keeps a no_proxy variable in the environment from bypassing the configured proxy.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    // Otherwise OnHeader would take the proxy's reply to CONNECT for a head of the host's answer.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!ProxyUsername.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyUsername.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
    }
  }

  const bool pinned = !TrimText(ExpectedSha1Thumbprint).empty();
  curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // With a pin the thumbprint alone identifies the host, so the name in the certificate need not
  // match the URL. VERIFYPEER stays on in both cases, as it makes a refusal by VerifyChain end the
  // handshake.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, pinned ? 0L : 2L);
  // Resumed sessions skip the certificate check, and a pin may change between requests.
  curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // SslCtx adds certificates to the context's store; a store cached by libcurl would carry them
  // into later connections.
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &TImpl::SslCtx);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);

  if (Timeout > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Timeout));
    // libcurl's own floor is left off: it counts bodies only and from the start, thinking too.
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &TImpl::OnPrereq);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TImpl::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress function only with this switch at 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TImpl::OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);

  addHeader("Accept: " + Accept);
  // A name without a value removes the header libcurl would add itself; with Expect: 100-continue
  // a larger post would first wait for an interim answer.
  addHeader("Expect:");
  // Cookie as a plain header: libcurl drops it when a relocation leaves the host.
  if (!FCookie.empty() && FCookieHost == HostPortOf(URL.c_str())) addHeader("Cookie: " + FCookie);
  if (APost) addHeader("Content-Type: " + (ContentTypePost.empty() ? std::string("application/x-www-form-urlencoded")
                                                                    : ContentTypePost));
  for (const std::string& h : CustomHeaders) addHeader(h);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  if (APost) {
    int64_t size = 0;
    if (SendStream) {
      // Rewound so that posting the same stream again sends all of it, matching the full size
      // announced below.
      SendStream->SetPosition(0);
      size = SendStream->Size();
    }
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &TImpl::OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  // An old answer left in a reused stream must not survive behind a shorter new one.
  if (RcvStream) {
    RcvStream->SetPosition(0);
    RcvStream->SetSize(0);
  }

  const CURLcode rc = curl_easy_perform(c);
  // Tested first: after a callback's exception rc holds only a general write or abort error, and
  // the exception tells the real cause.
  if (FImpl->CallbackError) std::rethrow_exception(FImpl->CallbackError);
  // An announced length beyond the limit shows in rc, one found while receiving in TooLarge; both
  // leave here with the same error number.
  if (FImpl->TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    fail(CURLE_FILESIZE_EXCEEDED, "Answer larger than " + std::to_string(MaxReceiveBytes) + " bytes");
  if (FImpl->TooSlow) fail(CURLE_OPERATION_TIMEDOUT, "Request aborted on timeout");
  if (rc != CURLE_OK) {
    std::string reason;
    if (rc == CURLE_OPERATION_TIMEDOUT)
      reason = "Request aborted on timeout";
    else
      reason = FImpl->ErrorBuffer[0] ? FImpl->ErrorBuffer : curl_easy_strerror(rc);
    if (PeerCertInfoValid && (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR))
      reason += " (server certificate SHA-1 thumbprint " + PeerCertSha1Thumbprint + ")";
    fail(rc, reason);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  FStatusCode = static_cast<int>(status);
  if (status >= 400 || (status >= 300 && !FollowRelocation))
    throw EHttpException(kind + " / SC[" + std::to_string(status) + "] " + FReasonPhrase, FStatusCode, 0);
}

// Only configures; the first connection opens with Get or Post. A proxy text that yields no host
// leaves ProxyHost empty, and requests then go directly.
std::unique_ptr<TQLSslHttpCli> CreateSslHttpClient(const std::string& URL, const std::string& Proxy,
                                                   const std::string& User, const std::string& Password,
                                                   std::function<void()> OnSessionClosed) {
  auto cli = std::make_unique<TQLSslHttpCli>();
  cli->OnSessionClosed = std::move(OnSessionClosed);
  const TProxySettings proxy = ProxyFromText(Proxy);
  cli->ProxyHost = proxy.Host;
  cli->ProxyPort = proxy.Port;
  cli->ProxyUsername = proxy.User;
  cli->ProxyPassword = proxy.Pass;
  cli->URL = URL;
  cli->FollowRelocation = true;
  cli->LocationChangeMaxCount = 5;
  cli->Username = User;
  cli->Password = Password;
  cli->CustomHeaders.clear();
  cli->Accept = "*/*";
  return cli;
}

void FreeSslHttpClient(std::unique_ptr<TQLSslHttpCli>& Client) noexcept {
  if (!Client) return;
  try {
    Client->Close();
  } catch (...) {
  }
  Client.reset();
}
