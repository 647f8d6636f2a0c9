// A CalDAV client for task collections (RFC 4791, with RFC 6578's sync-collection and RFC
// 6764's discovery). It speaks to the server and knows nothing of the store: resources are
// named by their hrefs (paths as the server gives them) and carried as iCalendar text.
#pragma once
#include <string>
#include <vector>

#include "host/caldav/http_session.h"

namespace dev {

struct CalendarCollection {
    std::string url;
    std::string name;             // its display name, or empty
    bool reportsChanges = false;  // it answers sync-collection
};

// A resource of a collection as a listing or a fetch gives it.
struct RemoteItem {
    std::string href;
    std::string etag;
    std::string data;      // iCalendar text, when fetched
    bool removed = false;  // a listing names it as gone, or a fetch found none
    bool outside = false;  // not inside the collection: href is the whole URL, and nothing else is read
};

enum class DavResult {
    Ok,
    Refused,  // a precondition failed: a sync token refused, a 412 to If-Match or If-None-Match
    Missing,  // 404
    Rejected,    // the server refused this one resource (a 4xx about it, 413, 415, 422 ...); why says what
    UidTaken,    // a PUT met CalDAV's no-uid-conflict: another resource holds the UID
    Unreadable,  // the answer came but cannot be read (not XML, not UTF-8); why says what
    Failed,      // why says what
};

// The calls a sync makes of a collection. CaldavClient makes them of a CalDAV server; the sync's
// model test answers them from a collection in memory.
class CollectionCalls {
public:
    virtual ~CollectionCalls() = default;
    virtual bool FindCollections(const std::string& url, std::vector<CalendarCollection>& found, std::string& why) = 0;
    virtual DavResult SyncChanges(const std::string& collection, const std::string& token,
                                  std::vector<RemoteItem>& changes, std::string& newToken, bool& cutShort,
                                  std::string& why) = 0;
    virtual bool ListTasks(const std::string& collection, std::vector<RemoteItem>& items, std::string& why) = 0;
    virtual DavResult Fetch(const std::string& collection, const std::vector<std::string>& hrefs,
                            std::vector<RemoteItem>& items, std::string& why) = 0;
    virtual bool FindUid(const std::string& collection, const std::string& uid, std::vector<std::string>& hrefs,
                         std::string& why) = 0;
    virtual DavResult Get(const std::string& collection, const std::string& href, RemoteItem& item, std::string& why) = 0;
    virtual DavResult Put(const std::string& collection, const std::string& href, const std::string& body,
                          std::string& etag, std::string& why, std::string* location = nullptr,
                          std::string* uidAt = nullptr) = 0;
    virtual DavResult Delete(const std::string& collection, const std::string& href, const std::string& etag,
                             std::string& why) = 0;
};

class CaldavClient : public CollectionCalls {
public:
    explicit CaldavClient(HttpSession& http) : http_(http) {}

    // From a collection's URL, a principal's or a server's, the calendar collections that take
    // tasks (a collection that names no component set takes them).
    bool FindCollections(const std::string& url, std::vector<CalendarCollection>& found, std::string& why) override;

    // The changes since token (every member when it is empty), with the new token. cutShort:
    // the server gave part of them; asking again from the new token gives more.
    DavResult SyncChanges(const std::string& collection, const std::string& token, std::vector<RemoteItem>& changes,
                          std::string& newToken, bool& cutShort, std::string& why) override;
    // Every task's href and ETag, for a server without sync-collection.
    bool ListTasks(const std::string& collection, std::vector<RemoteItem>& items, std::string& why) override;
    // The resources with their text and ETag, in one request; those the server has not are removed.
    DavResult Fetch(const std::string& collection, const std::vector<std::string>& hrefs, std::vector<RemoteItem>& items,
                    std::string& why) override;
    // The hrefs inside the collection of the tasks whose UID holds uid (a calendar-query).
    bool FindUid(const std::string& collection, const std::string& uid, std::vector<std::string>& hrefs, std::string& why) override;
    DavResult Get(const std::string& collection, const std::string& href, RemoteItem& item, std::string& why) override;
    // Writes a resource: with etag, only over that copy (If-Match; a weak ETag is not matched, and
    // the caller checks the copy first); without, only where there is none (If-None-Match: *). etag comes back as the answer gave it, empty when it gave none.
    // location, when given, takes the answer's Location (empty when it gave none, or one outside
    // the collection). UidTaken: uidAt, when given, takes the href the answer names, or empty.
    DavResult Put(const std::string& collection, const std::string& href, const std::string& body, std::string& etag,
                  std::string& why, std::string* location = nullptr, std::string* uidAt = nullptr) override;
    DavResult Delete(const std::string& collection, const std::string& href, const std::string& etag, std::string& why) override;

    // The href of a resource as this client names it: its path, resolved against the collection.
    static std::string HrefIn(const std::string& collection, const std::string& href);
    // Whether the href, resolved against the collection, is inside it: the same scheme, host and
    // port, and the collection's path a proper prefix of its path.
    static bool InCollection(const std::string& collection, const std::string& href);

private:
    bool Propfind(const std::string& url, int depth, struct Multistatus& result, std::string& why);
    bool Report(const std::string& url, const std::string& body, int depth, HttpResponse& response, std::string& why);

    HttpSession& http_;
};

// Whether an ETag is weak ("W/..."): such a one is never used for If-Match.
inline bool IsWeakEtag(const std::string& etag) { return etag.rfind("W/", 0) == 0; }

// Why a status is an error, for a person: "the server refused the login (401) ...".
std::string StatusFailure(const std::string& method, const std::string& url, long status);

}  // namespace dev
