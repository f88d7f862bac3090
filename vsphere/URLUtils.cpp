/*
 * Takes URLs apart using 1-based positions with 0 for not found, so Head(S, p - 1) is the text
 * before a match and After(S, p) the text behind a single matched character. SplitURL resolves ./
 * and ../ against the path passed in; other URLs lose their scheme first, then the path, then
 * port, host and user. ProxyFromText uses it and falls back to SplitHostPort when no host comes
 * out.
 */
#include "vsphere/URLUtils.h"

#include "foundation/TextUtils.h"

namespace {

// 1-based position of the first Sub at or after 1-based From; 0 when none.
int PosFrom(const std::string& Sub, const std::string& S, int From) {
  if (From < 1 || Sub.empty()) return 0;
  const auto p = S.find(Sub, static_cast<size_t>(From - 1));
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int Pos(char C, const std::string& S) {
  const auto p = S.find(C);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int LastPos(char C, const std::string& S) {
  const auto p = S.rfind(C);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Lower(std::string S) {
  for (char& c : S) c = LowerAscii(c);
  return S;
}

// First N characters (none for N <= 0).
std::string Head(const std::string& S, int N) { return N <= 0 ? std::string() : S.substr(0, static_cast<size_t>(N)); }
// S after its first N characters.
std::string After(const std::string& S, int N) {
  return N >= static_cast<int>(S.size()) ? std::string() : S.substr(static_cast<size_t>(N < 0 ? 0 : N));
}

bool SchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

// Counts from the left for a positive N and from the right for a negative one. In "/a/b", 2 and -1
// both give 3. Too few matches give the length plus 1 from the left (5 for N = 3) but 0 from the
// right.
int NthPos(const std::string& Sub, const std::string& S, int N) {
  if (N == 0 || Sub.empty()) return 0;
  const int len = static_cast<int>(S.size());
  if (N > 0) {
    int p = 0;
    for (int i = 0; i < N; ++i) {
      p = PosFrom(Sub, S, p + 1);
      if (p == 0) return len + 1;
    }
    return p;
  }
  int found = 0;
  for (int start = len - static_cast<int>(Sub.size()) + 1; start >= 1; --start)
    if (S.compare(static_cast<size_t>(start - 1), Sub.size(), Sub) == 0 && ++found == -N) return start;
  return 0;
}

void SplitURL(const std::string& URL, std::string& Proto, std::string& User, std::string& Pass,
              std::string& Host, std::string& Port, std::string& Path) {
  // Path is input as well as output: the current path has to be saved before the clearing below.
  std::string CurPath = Path;
  Proto.clear();
  User.clear();
  Pass.clear();
  Host.clear();
  Port.clear();
  Path.clear();
  if (URL.empty()) return;

  auto LastSlashOfCurPath = [&CurPath]() {
    int p = NthPos("/", CurPath, -1);
    if (p > static_cast<int>(CurPath.size())) p = 0;
    CurPath = p == 0 ? std::string("/") : Head(CurPath, p);
    return p;
  };
  if (URL.starts_with("./")) {
    LastSlashOfCurPath();
    Path = CurPath + After(URL, 2);
    return;
  }
  if (URL.starts_with("../")) {
    // With Path "/a/b/c" and URL "../d", CurPath becomes "/a/b/", then "/a/", and the result is
    // "/a/d". Steps above the root stay at "/".
    int p = LastSlashOfCurPath();
    std::string S = After(URL, 3);
    for (;;) {
      CurPath = Head(CurPath, p - 1);
      p = LastPos('/', CurPath);
      CurPath = p == 0 ? std::string("/") : Head(CurPath, p);
      if (!S.starts_with("../")) break;
      S = After(S, 3);
    }
    Path = CurPath + S;
    return;
  }

  int p = PosFrom("://", URL, 1);
  if (p > 0) {
    const std::string scheme = Lower(Head(URL, p - 1));
    for (char c : scheme)
      if (!SchemeChar(c)) {
        p = 0;
        Proto = "http";
        break;
      }
  }
  if (p == 0) {
    if (URL[0] == '/') {
      Proto = "http";
      if (URL.size() > 1 && URL[1] != '/') {
        Path = URL;
        return;
      }
      p = 1;
    } else if (Lower(Head(URL, 5)) == "http:") {
      Proto = "http";
      if (URL.size() > 6 && URL[6] != '/') {
        Path = After(URL, 5);
        return;
      }
      p = 6;
    } else if (Lower(Head(URL, 7)) == "mailto:") {
      Proto = "mailto";
      p = Pos(':', URL);
    }
  } else {
    Proto = Lower(Head(URL, p - 1));
    p += 2;
  }

  std::string S = After(URL, p);
  p = Pos('/', S);
  const int q = Pos('?', S);
  // The path starts at the first slash or question mark: "host?x=1/2" has the path "?x=1/2".
  if (q > 0 && (q < p || p == 0)) p = q;
  if (p == 0) p = static_cast<int>(S.size()) + 1;
  Path = After(S, p - 1);
  S = Head(S, p - 1);

  p = LastPos(':', S);
  const int at = LastPos('@', S);
  if (p == 0 && at == 0) {
    Host = S;
    return;
  }
  // A last colon behind the @ marks a port: "u:pw@h:443" gives port 443 and host h, leaving "u:pw"
  // for the user part. In "u:pw@h" the colon belongs to the password.
  if (at < p) {
    Port = After(S, p);
    Host = S.substr(static_cast<size_t>(at), static_cast<size_t>(p - at - 1));
    if (at == 0) return;
  } else {
    Host = After(S, at);
  }
  S = Head(S, at - 1);
  const int colon = Pos(':', S);
  if (colon > 0) {
    User = Head(S, colon - 1);
    Pass = After(S, colon);
  } else {
    User = S;
  }
}

void SplitHostPort(const std::string& S, std::string& Host, std::string& Port) {
  const int p = Pos(':', S);
  // Without a colon both outputs keep their old values.
  if (p == 0) return;
  Host = Head(S, p - 1);
  Port = After(S, p);
}

TProxySettings ProxyFromText(const std::string& Proxy) {
  TProxySettings r;
  if (Proxy.empty()) return r;
  std::string proto, path;
  SplitURL(Proxy, proto, r.User, r.Pass, r.Host, r.Port, path);
  // "http:8080" reaches this: SplitURL reads it as a scheme with a path, and the fallback makes it
  // host http, port 8080.
  if (r.Host.empty()) SplitHostPort(Proxy, r.Host, r.Port);
  // Drops a user or port found without a host.
  if (r.Host.empty()) r = TProxySettings();
  return r;
}
