// The sync's HTTP over one libcurl handle. libcurl speaks HTTP; this decides where a request may
// go and what goes with it.
#include "host/caldav/http_session.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace dev {

namespace {

// Sends requests through one reused libcurl handle and judges the URLs that redirects lead to.
// Send loops over the hops: for each it decides whether credentials may go along, calls SendOnce,
// and checks the next URL before going there. SendOnce sets up the handle from nothing, and during
// the transfer TakeHeader and TakeBody fill the response. The handle is shared by all requests of
// a session, so they must run one after another. Send does not put the first URL through
// CheckSyncUrl; that check is the caller's step.
constexpr const char* kUserAgent = "murrelin-store";

// A parsed URL, freed with its scope.
class ParsedUrl {
public:
    explicit ParsedUrl(const std::string& url) : handle_(curl_url()) {
        // With no flags, libcurl does not guess a scheme, so text such as "not a url" fails to
        // parse.
        ok_ = handle_ && curl_url_set(handle_, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    }
    ~ParsedUrl() { curl_url_cleanup(handle_); }
    ParsedUrl(const ParsedUrl&) = delete;
    ParsedUrl& operator=(const ParsedUrl&) = delete;

    bool Ok() const { return ok_; }
    CURLU* Handle() { return handle_; }
    // The part, or empty when the URL has none.
    std::string Part(CURLUPart part, unsigned flags = 0) const {
        if (!ok_) return {};
        char* text = nullptr;
        // libcurl allocates the text it returns, so it is copied and released with curl_free. A
        // part that is missing is reported as an error and becomes an empty string.
        if (curl_url_get(handle_, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
        std::string value(text);
        curl_free(text);
        return value;
    }

private:
    CURLU* handle_;
    bool ok_ = false;
};

std::string Lower(std::string text) {
    // Takes unsigned char because tolower is undefined for the negative values a plain char can
    // have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// localhost, ::1, or an IPv4 address in 127.0.0.0/8; a name that only begins with "127." is none.
bool IsLoopbackHost(const std::string& host) {
    const std::string h = Lower(host);
    in_addr address{};
    return h == "localhost" || h == "[::1]" || (inet_pton(AF_INET, h.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127);
}

size_t TakeBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<std::pair<std::string*, size_t>*>(context);
    const size_t n = size * count;
    // Tested before appending, so the body never exceeds the limit: with 8 bytes held, 4 arriving
    // and a limit of 10, nothing is added. Returning a count other than n makes libcurl end the
    // transfer with CURLE_WRITE_ERROR, which SendOnce explains.
    if (sink->first->size() + n > sink->second) return 0;  // too large: the transfer stops
    sink->first->append(data, n);
    return n;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// The headers of the last answer (a redirect's or a 100's are replaced by the next).
size_t TakeHeader(char* data, size_t size, size_t count, void* context) {
    auto* response = static_cast<HttpResponse*>(context);
    const size_t n = size * count;
    // libcurl's header data has no closing NUL, so the string is built with its length.
    const std::string line(data, n);
    // A status line begins a new set of headers, so values from an interim answer must not survive
    // into the final one.
    if (line.rfind("HTTP/", 0) == 0) {
        response->etag.clear();
        response->location.clear();
        return n;
    }
    const size_t colon = line.find(':');
    // The blank line that ends the headers has no colon and is passed over.
    if (colon == std::string::npos) return n;
    const std::string name = Lower(line.substr(0, colon));
    if (name == "etag") response->etag = Trimmed(line.substr(colon + 1));
    if (name == "location") response->location = Trimmed(line.substr(colon + 1));
    return n;
}

// A header list freed with its scope.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list as it was; assigning
        // only a non-null result keeps that list from being lost.
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
};

// Whether a timed-out transfer ran into the bound on its whole time (not the stall check).
bool WholeTimeSpent(CURL* curl, long seconds) {
    double total = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &total);
    // Both time limits end with the same libcurl error, so the elapsed time tells them apart. Half
    // a second of slack allows for a timer that fires early: with 60 seconds, 59.6 + 0.5 counts as
    // spent.
    return total + 0.5 >= double(seconds);
}

// Other 3xx answers, such as 304, go back to the caller as they are.
bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

bool CheckSyncUrl(const std::string& url, std::string& why) {
    ParsedUrl parsed(url);
    if (!parsed.Ok()) {
        why = "not a URL: " + url;
        return false;
    }
    const std::string scheme = Lower(parsed.Part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") {
        why = "only http and https URLs are synced with, not " + scheme;
        return false;
    }
    // The reason does not repeat the URL here, since the URL holds the password.
    if (!parsed.Part(CURLUPART_USER).empty() || !parsed.Part(CURLUPART_PASSWORD).empty()) {
        why = "the URL holds a user name or password; put them in a netrc file (~/.netrc, or --netrc-file) instead";
        return false;
    }
    if (parsed.Part(CURLUPART_HOST).empty()) {
        why = "the URL names no host: " + url;
        return false;
    }
    return true;
}

std::string ResolveUrl(const std::string& base, const std::string& reference) {
    ParsedUrl parsed(base);
    // Setting a URL on a handle that already has one resolves it against that one: a relative
    // reference is joined to the base, an absolute one replaces it. Empty means that one of the
    // two could not be read.
    if (!parsed.Ok() || curl_url_set(parsed.Handle(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return {};
    return parsed.Part(CURLUPART_URL);
}

std::string PathOfUrl(const std::string& url) { return ParsedUrl(url).Part(CURLUPART_PATH); }

std::string OriginOfUrl(const std::string& url) {
    ParsedUrl parsed(url);
    // Two unreadable URLs would both give an empty origin and so look equal; MayCarryCredentials
    // refuses them on its own account.
    if (!parsed.Ok()) return {};
    return Lower(parsed.Part(CURLUPART_SCHEME)) + "://" + Lower(parsed.Part(CURLUPART_HOST)) + ":" +
           parsed.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool MayCarryCredentials(const std::string& url) {
    ParsedUrl parsed(url);
    if (!parsed.Ok()) return false;
    return Lower(parsed.Part(CURLUPART_SCHEME)) == "https" || IsLoopbackHost(parsed.Part(CURLUPART_HOST));
}

// The handle may be null if libcurl cannot create one; SendOnce reports that on the first request.
HttpSession::HttpSession(HttpOptions options) : options_(std::move(options)), curl_(curl_easy_init()) {}

HttpSession::~HttpSession() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

bool HttpSession::Send(const HttpRequest& request, HttpResponse& response, std::string& why) {
    // Taken from the first URL and kept for all hops, so a chain that returns to the original host
    // may carry credentials again.
    const std::string origin = OriginOfUrl(request.url);
    // A copy, because redirects change the URL and perhaps the method and body, while the messages
    // still name the request's own URL.
    HttpRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        // Credentials go to the host named and over a channel that keeps them, and nowhere else.
        const bool credentials = OriginOfUrl(hop.url) == origin && MayCarryCredentials(hop.url);
        if (!SendOnce(hop, credentials, response, why)) return false;
        // A redirect status without a Location cannot be followed and is handed to the caller as
        // the answer.
        if (!IsRedirect(response.status) || response.location.empty()) return true;
        // redirects counts those already followed. With a limit of 3, up to four requests are
        // sent, and a redirect from the fourth fails.
        if (redirects == options_.maxRedirects) {
            why = "more than " + std::to_string(options_.maxRedirects) + " redirects from " + request.url;
            return false;
        }
        const std::string next = ResolveUrl(hop.url, response.location);
        std::string refused;
        // Judged before the next request is sent, so a redirect cannot lead to another scheme or
        // to a URL with a login in it.
        if (next.empty() || !CheckSyncUrl(next, refused)) {
            why = "a redirect from " + hop.url + " was not followed: " + (next.empty() ? "no URL" : refused);
            return false;
        }
        hop.url = next;
        // A 303 asks for the result to be fetched with GET. For the other codes the same method
        // and body are sent again.
        if (response.status == 303) {
            hop.method = "GET";
            hop.body.clear();
            hop.contentType.clear();
        }
    }
}

bool HttpSession::SendOnce(const HttpRequest& request, bool withCredentials, HttpResponse& response, std::string& why) {
    CURL* curl = static_cast<CURL*>(curl_);
    if (curl == nullptr) {
        why = "libcurl could not be started";
        return false;
    }
    // Drops the options of the request before, among them credentials settings and pointers to its
    // local variables. libcurl keeps open connections through a reset, so they can be used again.
    curl_easy_reset(curl);
    response = {};
    HeaderList headers;
    if (!request.contentType.empty()) headers.Add("Content-Type: " + request.contentType);
    for (const std::string& line : request.headers) headers.Add(line);
    headers.Add("Expect:");  // no 100-continue round trip before a body
    std::pair<std::string*, size_t> sink{&response.body, options_.maxBody};
    // Zeroed, so that an empty buffer after a failure means libcurl wrote no detail and its
    // general text is used.
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Changes only the verb sent. What kind of transfer it is follows from the options below, so a
    // PROPFIND with a body travels as a POST under its own name.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // A PUT goes this way even with an empty body, so that it still sends a body, of length zero.
    if (!request.body.empty() || request.method == "PUT") {
        // libcurl does not copy this data; request outlives the transfer below, which keeps the
        // pointer valid. The explicit size allows NUL bytes in the body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects stay with Send, which has to check each target and decide anew on credentials.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps requests to these hosts off a proxy that the environment may set.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // Stops libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connectSeconds);
    // Together with the next line: a transfer slower than one byte a second for stallSeconds is
    // ended.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.stallSeconds);
    // An answer that drips a byte now and then passes the stall check: its whole time is bounded.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options_.requestSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, TakeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
    if (withCredentials) {
        // Basic, sent with the first request, so that a sync takes no round trip to learn it.
        curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
        if (!options_.netrcFile.empty()) curl_easy_setopt(curl, CURLOPT_NETRC_FILE, options_.netrcFile.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    } else {
        // Set explicitly, so that a netrc entry for the new host is not used after a redirect
        // elsewhere.
        curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    }

    // Counts each hop, and failed attempts too.
    ++requests_;
    const CURLcode rc = curl_easy_perform(curl);
    // The list is freed when headers leaves scope, on either return, so the handle must not keep
    // pointing to it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (rc != CURLE_OK) {
        // TakeBody drops the whole piece that would pass the limit, so the body ends up to one
        // piece short of it. Adding the largest piece size tells this case from other write
        // errors: with a limit of 1048576 and 1040000 bytes held, 1040000 + 16384 is over.
        if (rc == CURLE_WRITE_ERROR && response.body.size() + CURL_MAX_WRITE_SIZE > options_.maxBody)
            why = "the answer from " + request.url + " is larger than " +
                  (options_.maxBody >= (1u << 20) ? std::to_string(options_.maxBody >> 20) + " MiB"
                                                   : std::to_string(options_.maxBody) + " bytes") +
                  ", and was not read";
        else if (rc == CURLE_OPERATION_TIMEDOUT && WholeTimeSpent(curl, options_.requestSeconds))
            why = "the answer from " + request.url + " did not come in time: it took over " +
                  std::to_string(options_.requestSeconds) + " seconds, the bound on a request";
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            why = "no answer from " + request.url + " in time";
        else if (rc == CURLE_OUT_OF_MEMORY)
            // What libcurl answers to a header line longer than it reads (CURL_MAX_HTTP_HEADER).
            why = "the answer from " + request.url + " has a header larger than " +
                  std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB, and was not read";
        else
            why = request.method + " " + request.url + ": " + (error[0] ? error : curl_easy_strerror(rc));
        return false;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.url = request.url;
    // Made absolute against this hop's URL, so callers need not know which hop gave it.
    if (!response.location.empty()) response.location = ResolveUrl(request.url, response.location);
    return true;
}

}  // namespace dev
