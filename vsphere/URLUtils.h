#pragma once
// URL splitting as the web helpers and the proxy rule use it. Positions are 1-based, like the
// texts they index into are counted by the callers.
#include <string>

// N > 0: position of the N-th occurrence of Sub in S, each search starting one character after
// the previous hit; fewer occurrences give a position greater than the length of S. N < 0: the
// |N|-th occurrence counted from the right, 0 when there are fewer. N = 0: 0.
int NthPos(const std::string& Sub, const std::string& S, int N);

// Splits URL into its parts, all cleared first. Path is also an input: the current path against
// which "./" and "../" are resolved. Proto comes out lower-cased; the host keeps its case; the
// path starts at the first "/" or "?" and keeps the query.
void SplitURL(const std::string& URL, std::string& Proto, std::string& User, std::string& Pass,
              std::string& Host, std::string& Port, std::string& Path);

// "host:port" into its two parts; without a ":" Host and Port keep their values.
void SplitHostPort(const std::string& S, std::string& Host, std::string& Port);

// A proxy as the client uses it. Empty Host: no proxy.
struct TProxySettings {
  std::string Host, Port, User, Pass;
};

// The proxy text (a URL, or "host:port") split into host, port and its own credentials. A text
// that gives no host means no proxy at all. Credentials come only from the proxy text: the
// host's user and password never go to a proxy.
TProxySettings ProxyFromText(const std::string& Proxy);
