// HTTP for the sync, through libcurl: one connection kept open for a sync's requests, redirects
// followed here so that each hop is checked, and credentials from a netrc file only where they
// may go (HTTPS, or a loopback address without TLS), never to another host than the one named.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace dev {

struct HttpRequest {
    std::string method;  // "PROPFIND", "REPORT", "PUT", "GET", "DELETE"
    std::string url;
    std::string body;
    std::string contentType;           // of the body; empty for none
    std::vector<std::string> headers;  // further lines, "Depth: 1", "If-Match: \"…\""
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string etag;      // the ETag header as given, empty when there was none
    std::string location;  // the Location header, resolved against the URL
    std::string url;       // the URL that answered, after redirects
};

struct HttpOptions {
    std::string netrcFile;          // where credentials are read; empty: ~/.netrc
    std::string caFile;             // a CA to trust in place of the system's; empty: the system's
    long connectSeconds = 20;       // to give up connecting
    long stallSeconds = 60;         // to give up when nothing arrives
    long requestSeconds = 120;      // the bound on a request's whole time, however its answer comes
    size_t maxBody = 64u << 20;     // the largest answer read
    int maxRedirects = 5;
};

class HttpSession {
public:
    explicit HttpSession(HttpOptions options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the request and follows redirects. False with why when no answer came (no
    // connection, a timeout, TLS refused, an answer too large, a redirect refused); any answer,
    // an error status included, is true.
    bool Send(const HttpRequest& request, HttpResponse& response, std::string& why);
    // Requests sent so far, each hop of a redirect counted.
    int Requests() const { return requests_; }

private:
    bool SendOnce(const HttpRequest& request, bool withCredentials, HttpResponse& response, std::string& why);

    HttpOptions options_;
    void* curl_;  // CURL*
    int requests_ = 0;
};

// Whether the URL may be used: http or https, a host, and no user name or password in it.
bool CheckSyncUrl(const std::string& url, std::string& why);
// The reference (an href, a Location) resolved against base; empty when it cannot be.
std::string ResolveUrl(const std::string& base, const std::string& reference);
// The URL's path (as given, with its escapes), or empty.
std::string PathOfUrl(const std::string& url);
// The URL's scheme, host and port, lower case: "https://example.org:443".
std::string OriginOfUrl(const std::string& url);
// Whether credentials may be sent to the URL: HTTPS, or a loopback address.
bool MayCarryCredentials(const std::string& url);

}  // namespace dev
