// The CalDAV requests of a sync, each one HTTP request: PROPFIND for discovery, REPORT for the
// listings (sync-collection, calendar-query) and for fetching (calendar-multiget), PUT, GET and
// DELETE for single tasks.
#include "host/caldav/caldav_client.h"

#include <algorithm>

#include "host/caldav/dav_xml.h"

namespace dev {

namespace {

// Turns each operation on a task collection into WebDAV requests sent through one shared HTTP
// session, and maps the answers to items, a result code and a sentence for a person. Requests with
// an XML body go through two small senders, one of which also parses the answer, while GET, PUT
// and DELETE build theirs in place. Hrefs from the server's listings are resolved against the
// collection and checked to lie inside it before they are used as paths. The client itself keeps
// no tokens or ETags between calls: the caller passes them in and takes the new ones out.
constexpr const char* kXmlType = "application/xml; charset=utf-8";
constexpr const char* kCalendarType = "text/calendar; charset=utf-8";
constexpr long kMultistatus = 207;

// A resource that gives no component set is accepted, but a set that is present and lacks VTODO,
// even an empty one, is turned down.
bool TakesTasks(const DavResource& r) {
    return !r.components || std::find(r.components->begin(), r.components->end(), "VTODO") != r.components->end();
}

bool HasReport(const DavResource& r, const char* name) {
    return std::find(r.reports.begin(), r.reports.end(), name) != r.reports.end();
}

// The first resource of a Depth 0 answer: the one asked about.
const DavResource* Asked(const Multistatus& m) { return m.resources.empty() ? nullptr : &m.resources.front(); }

// Brings paths to one form so that they can be compared: "/cal" and "/cal/" both become "/cal/",
// and an empty path becomes "/".
std::string WithSlash(std::string url) {
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

}  // namespace

// The specific statuses come before the general ones: 507 has to be tested ahead of the 500 and up
// case, or a full server would read as a failed one. A 503 to GET gives "the server failed (503 to
// GET ...)", and a 302 falls through to the last line.
std::string StatusFailure(const std::string& method, const std::string& url, long status) {
    const std::string code = std::to_string(status);
    if (status == 401)
        return "the server refused the login at " + url + " (401); check the netrc entry for its host";
    if (status == 403) return "the server refused access to " + url + " (403)";
    if (status == 404) return "there is nothing at " + url + " (404)";
    if (status == 507) return "the server is full (507 to " + method + " " + url + ")";
    if (status >= 500) return "the server failed (" + code + " to " + method + " " + url + ")";
    return "the server answered " + code + " to " + method + " " + url;
}

// When resolving leaves no path, the href is given back as it came, so an odd answer still has a
// name.
std::string CaldavClient::HrefIn(const std::string& collection, const std::string& href) {
    const std::string path = PathOfUrl(ResolveUrl(collection, href));
    return path.empty() ? href : path;
}

bool CaldavClient::InCollection(const std::string& collection, const std::string& href) {
    const std::string url = ResolveUrl(collection, href);
    if (url.empty() || OriginOfUrl(url) != OriginOfUrl(collection)) return false;
    // The slash added to the collection's path keeps neighbours apart: for "/cal/a", the path
    // "/cal/a/x.ics" is inside, but "/cal/ab/x.ics" is not. The size test leaves out the
    // collection itself.
    const std::string self = WithSlash(PathOfUrl(collection)), path = PathOfUrl(url);
    return path.size() > self.size() && path.compare(0, self.size(), self) == 0;
}

namespace {

// A resource of a listing or a fetch: by its path when it is inside the collection, else by its
// whole URL, marked.
RemoteItem ItemOf(const std::string& collection, const std::string& href, std::string etag, std::string data) {
    RemoteItem item{CaldavClient::HrefIn(collection, href), std::move(etag), std::move(data), false};
    if (!CaldavClient::InCollection(collection, href)) {
        const std::string url = ResolveUrl(collection, href);
        item = {url.empty() ? href : url, "", "", false, true};
    }
    return item;
}

// A refusal of one resource, which does not stop a sync: any 4xx but a login's, a missing
// resource's and a failed precondition's.
bool RefusesTheResource(long status) { return status / 100 == 4 && status != 401 && status != 404 && status != 410 && status != 412; }

}  // namespace

// True only for a 207 whose body was parsed into result; on false, why holds a full sentence.
bool CaldavClient::Propfind(const std::string& url, int depth, Multistatus& result, std::string& why) {
    HttpRequest request{"PROPFIND", url, PropfindCollectionBody(), kXmlType, {"Depth: " + std::to_string(depth)}};
    HttpResponse response;
    if (!http_.Send(request, response, why)) return false;
    // The body is parsed inside this condition, and only for a 207. A parse failure leaves its
    // reason in why, which the next statement wraps in the longer message.
    if (response.status == 405 || response.status == 501 || (response.status == kMultistatus &&
                                                             !ParseMultistatus(response.body, result, why))) {
        why = url + " is not a CalDAV server" + (response.status == kMultistatus ? ": " + why : " (it does not take PROPFIND)");
        return false;
    }
    if (response.status != kMultistatus) {
        why = StatusFailure("PROPFIND", url, response.status);
        return false;
    }
    return true;
}

// True means only that an answer came. The status is left to the caller, because SyncChanges must
// look into the body of a 403 or 409 before it can call it a failure.
bool CaldavClient::Report(const std::string& url, const std::string& body, int depth, HttpResponse& response,
                          std::string& why) {
    HttpRequest request{"REPORT", url, body, kXmlType, {"Depth: " + std::to_string(depth)}};
    return http_.Send(request, response, why);
}

// Follows up to three steps: the resource at the URL, its principal if it names no home itself,
// then the members of the home. A URL that is already a calendar ends the search at once, with
// that one entry.
bool CaldavClient::FindCollections(const std::string& url, std::vector<CalendarCollection>& found, std::string& why) {
    found.clear();
    Multistatus m;
    std::string path = PathOfUrl(url);
    bool asked = false;
    if (path.empty() || path == "/") {
        // A server's URL: its well-known address names the principal's (RFC 6764).
        std::string ignored;
        // A failure here is dropped, since many servers have no such address; the URL itself is
        // asked next, and its failure is the one reported. An answer that names no resource counts
        // as a failure too.
        asked = Propfind(ResolveUrl(url, "/.well-known/caldav"), 0, m, ignored) && Asked(m);
    }
    if (!asked && !Propfind(url, 0, m, why)) return false;
    const DavResource* self = Asked(m);
    if (self == nullptr) {
        why = url + " is not a CalDAV server: its answer names no resource";
        return false;
    }
    if (self->isCalendar) {
        if (!TakesTasks(*self)) {
            why = "the calendar " + url + " takes no tasks";
            return false;
        }
        found.push_back({url, self->displayName, HasReport(*self, "sync-collection")});
        return true;
    }
    std::string home = self->home;
    // The principal is asked only when the first answer gave no home. If it gives none either,
    // home stays empty and the next checks decide.
    if (home.empty() && !self->principal.empty()) {
        Multistatus principal;
        if (!Propfind(ResolveUrl(url, self->principal), 0, principal, why)) return false;
        if (Asked(principal)) home = Asked(principal)->home;
    }
    if (home.empty() && !self->isCollection) {
        why = url + " is not a CalDAV server: it names no calendar home";
        return false;
    }
    // A plain collection without a home is searched as if it were the home, so the URL of a folder
    // of calendars works as well.
    const std::string homeUrl = home.empty() ? url : ResolveUrl(url, home);
    Multistatus members;
    // Depth 1 brings the members along with the home itself, which is why the loop passes over the
    // entry whose path equals homePath.
    if (!Propfind(homeUrl, 1, members, why)) return false;
    const std::string homePath = WithSlash(PathOfUrl(homeUrl));
    for (const DavResource& r : members.resources) {
        const std::string member = ResolveUrl(homeUrl, r.href);
        if (!r.isCalendar || !TakesTasks(r) || WithSlash(PathOfUrl(member)) == homePath) continue;
        found.push_back({member, r.displayName, HasReport(r, "sync-collection")});
    }
    if (found.empty()) why = "no calendar collection that takes tasks was found at " + url;
    return !found.empty();
}

DavResult CaldavClient::SyncChanges(const std::string& collection, const std::string& token,
                                    std::vector<RemoteItem>& changes, std::string& newToken, bool& cutShort,
                                    std::string& why) {
    changes.clear();
    cutShort = false;
    HttpResponse response;
    if (!Report(collection, SyncCollectionBody(token), 0, response, why)) return DavResult::Failed;
    // A refused token is told apart from other 403 and 409 answers by the precondition named in
    // the body. Refused leaves why unset and newToken untouched.
    if ((response.status == 403 || response.status == 409) &&
        NamesDavPrecondition(response.body, "valid-sync-token"))
        return DavResult::Refused;
    if (response.status != kMultistatus) {
        why = StatusFailure("REPORT", collection, response.status);
        return DavResult::Failed;
    }
    Multistatus m;
    if (!ParseMultistatus(response.body, m, why)) {
        why = "the server's list of changes cannot be read: " + why;
        return DavResult::Failed;
    }
    const std::string self = WithSlash(PathOfUrl(collection));
    for (const DavResource& r : m.resources) {
        const std::string href = HrefIn(collection, r.href);
        // The collection's own entry is never a task. Both paths carry the closing slash here, so
        // it is recognised however the server writes it.
        if (WithSlash(href) == self) {
            if (r.status == 507) cutShort = true;  // the collection itself: the answer is cut short
            continue;
        }
        RemoteItem item = ItemOf(collection, r.href, r.etag, "");
        // The order matters: an item outside is passed on whatever its status, then a 404 becomes
        // a removal. An entry inside the collection with neither a 404 nor an ETag is dropped.
        if (item.outside)
            changes.push_back(std::move(item));
        else if (r.status == 404)
            changes.push_back({href, "", "", true});
        else if (!r.etag.empty())
            changes.push_back(std::move(item));
    }
    newToken = m.syncToken;
    // Without a token the next sync would have no place to start from, so the call fails although
    // changes is already filled. The caller must go by the result, not by the list.
    if (newToken.empty()) {
        why = "the server's list of changes gives no sync token";
        return DavResult::Failed;
    }
    return DavResult::Ok;
}

// Uses Depth 1 to reach the members, where SyncChanges sends Depth 0.
bool CaldavClient::ListTasks(const std::string& collection, std::vector<RemoteItem>& items, std::string& why) {
    items.clear();
    HttpResponse response;
    if (!Report(collection, CalendarQueryEtagsBody(), 1, response, why)) return false;
    if (response.status != kMultistatus) {
        why = StatusFailure("REPORT", collection, response.status);
        return false;
    }
    Multistatus m;
    if (!ParseMultistatus(response.body, m, why)) {
        why = "the server's list of tasks cannot be read: " + why;
        return false;
    }
    const std::string self = WithSlash(PathOfUrl(collection));
    for (const DavResource& r : m.resources) {
        const std::string href = HrefIn(collection, r.href);
        if (WithSlash(href) == self) continue;
        RemoteItem item = ItemOf(collection, r.href, r.etag, "");
        // ItemOf clears the ETag of an item outside, so that flag has to be tested on its own for
        // the item to get through.
        if (item.outside || !r.etag.empty()) items.push_back(std::move(item));
    }
    return true;
}

DavResult CaldavClient::Fetch(const std::string& collection, const std::vector<std::string>& hrefs,
                              std::vector<RemoteItem>& items, std::string& why) {
    items.clear();
    HttpResponse response;
    if (!Report(collection, MultigetBody(hrefs), 1, response, why)) return DavResult::Failed;
    if (response.status != kMultistatus) {
        why = StatusFailure("REPORT", collection, response.status);
        return DavResult::Failed;
    }
    Multistatus m;
    // A body that cannot be parsed has its own result here, unlike in the listings, so the caller
    // can tell it from a failed request.
    if (!ParseMultistatus(response.body, m, why)) {
        why = "the server's tasks cannot be read: " + why;
        return DavResult::Unreadable;
    }
    for (const DavResource& r : m.resources) {
        RemoteItem item = ItemOf(collection, r.href, r.etag, r.calendarData);
        if (item.outside) continue;  // not asked for
        // An entry with neither text nor ETag counts as gone even without a 404. One with an ETag
        // but no text is kept, with empty data.
        item.removed = r.status == 404 || (r.calendarData.empty() && r.etag.empty());
        items.push_back(std::move(item));
    }
    return DavResult::Ok;
}

bool CaldavClient::FindUid(const std::string& collection, const std::string& uid, std::vector<std::string>& hrefs,
                           std::string& why) {
    hrefs.clear();
    HttpResponse response;
    if (!Report(collection, CalendarQueryUidBody(uid), 1, response, why)) return false;
    if (response.status != kMultistatus) {
        why = StatusFailure("REPORT", collection, response.status);
        return false;
    }
    Multistatus m;
    if (!ParseMultistatus(response.body, m, why)) {
        why = "the server's answer to a search for the UID " + uid + " cannot be read: " + why;
        return false;
    }
    // Finding nothing is still a success: true with an empty hrefs means that the server named no
    // such task inside the collection.
    for (const DavResource& r : m.resources)
        if (InCollection(collection, r.href)) hrefs.push_back(HrefIn(collection, r.href));
    return true;
}

DavResult CaldavClient::Get(const std::string& collection, const std::string& href, RemoteItem& item,
                            std::string& why) {
    const std::string url = ResolveUrl(collection, href);
    HttpResponse response;
    if (!http_.Send({"GET", url, "", "", {"Accept: text/calendar"}}, response, why)) return DavResult::Failed;
    if (response.status == 404 || response.status == 410) return DavResult::Missing;
    if (response.status != 200) {
        why = StatusFailure("GET", url, response.status);
        return RefusesTheResource(response.status) ? DavResult::Rejected : DavResult::Failed;
    }
    // The item keeps the href as the caller passed it, and is written only on success; Missing
    // leaves both item and why as they were.
    item = {href, response.etag, response.body, false};
    return DavResult::Ok;
}

// The etag is both input and output: it chooses the condition sent, and is replaced only when the
// write succeeds. After any other result it still holds the caller's value.
DavResult CaldavClient::Put(const std::string& collection, const std::string& href, const std::string& body,
                            std::string& etag, std::string& why, std::string* location, std::string* uidAt) {
    const std::string url = ResolveUrl(collection, href);
    std::vector<std::string> condition;
    // Three cases: an empty etag asks for creation only, a strong one such as "5" for replacing
    // that copy only, and a weak one such as W/"5" sends no condition at all.
    if (etag.empty()) condition.push_back("If-None-Match: *");
    else if (!IsWeakEtag(etag)) condition.push_back("If-Match: " + etag);  // a weak one is never matched
    HttpResponse response;
    if (!http_.Send({"PUT", url, body, kCalendarType, condition}, response, why)) return DavResult::Failed;
    if (response.status == 412) return DavResult::Refused;
    std::string named;
    // Must come before the general status checks, which would turn the same 403, 409 or 207 into
    // Rejected and lose the UID conflict.
    if ((response.status == 403 || response.status == 409 || response.status == kMultistatus) &&
        NamesUidConflict(response.body, named)) {
        // A named resource outside the collection is reported as empty, so the caller never gets
        // an href it could not use here.
        if (uidAt) *uidAt = !named.empty() && InCollection(collection, named) ? HrefIn(collection, named) : std::string();
        why = "the server holds its UID in another resource (" + std::to_string(response.status) + " to PUT " + url + ")";
        return DavResult::UidTaken;
    }
    if (response.status == kMultistatus) {
        // A multistatus to a PUT is no success: it tells of a failure for the resource.
        why = "the server answered 207 to PUT " + url + " without saying why; it was not written";
        return DavResult::Rejected;
    }
    if (response.status / 100 != 2) {
        why = StatusFailure("PUT", url, response.status);
        // A 413 gives Rejected, so one bad task need not stop the rest, while a 401 or 507 gives
        // Failed.
        return RefusesTheResource(response.status) ? DavResult::Rejected : DavResult::Failed;
    }
    etag = response.etag;
    // Only a 201 can name a new place. The value is passed on as the server wrote it, not reduced
    // to a path by HrefIn.
    if (location)
        *location = response.status == 201 && InCollection(collection, response.location) ? response.location : std::string();
    return DavResult::Ok;
}

DavResult CaldavClient::Delete(const std::string& collection, const std::string& href, const std::string& etag,
                               std::string& why) {
    const std::string url = ResolveUrl(collection, href);
    HttpResponse response;
    std::vector<std::string> condition;
    // With a weak ETag the DELETE goes out without a condition, so the 412 below cannot be relied
    // on to catch a changed copy.
    if (!IsWeakEtag(etag)) condition.push_back("If-Match: " + etag);
    if (!http_.Send({"DELETE", url, "", "", condition}, response, why)) return DavResult::Failed;
    if (response.status == 412) return DavResult::Refused;
    // Tested before the general check so that a resource already gone comes back as Missing, with
    // why left unset.
    if (response.status == 404 || response.status == 410) return DavResult::Missing;
    if (response.status / 100 != 2) {
        why = StatusFailure("DELETE", url, response.status);
        return RefusesTheResource(response.status) ? DavResult::Rejected : DavResult::Failed;
    }
    return DavResult::Ok;
}

}  // namespace dev
