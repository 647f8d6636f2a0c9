// WebDAV and CalDAV XML through libxml2: the bodies of the sync's requests, and what a
// multistatus answer says of each resource. Answers are parsed with no DTD, no entity expansion
// and no network access; one that declares a DTD is refused.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

// What a multistatus says of one resource, from its propstats with status 200.
struct DavResource {
    std::string href;
    int status = 0;  // the response's own status (404: removed, 507: cut short); 0 with propstats
    std::string etag;
    std::string calendarData;
    bool isCollection = false, isCalendar = false;
    std::optional<std::vector<std::string>> components;  // supported-calendar-component-set
    std::vector<std::string> reports;                    // supported-report-set, local names
    std::string principal;                               // current-user-principal's href
    std::string home;                                    // calendar-home-set's href
    std::string syncToken;
    std::string displayName;
};

struct Multistatus {
    std::vector<DavResource> resources;
    std::string syncToken;  // a sync-collection answer's new token
};

// False with why when the body is no well-formed multistatus.
bool ParseMultistatus(std::string_view body, Multistatus& result, std::string& why);
// Whether the body is a DAV:error naming the precondition (a local name of DAV:).
bool NamesDavPrecondition(std::string_view body, std::string_view name);
// Whether an error body names CalDAV's no-uid-conflict precondition; href takes the resource it
// names, empty when it names none (a server need not).
bool NamesUidConflict(std::string_view body, std::string& href);

// Request bodies.
std::string PropfindCollectionBody();  // what discovery and the collection's own check ask
std::string SyncCollectionBody(const std::string& token);
std::string CalendarQueryEtagsBody();  // every VTODO's getetag
std::string CalendarQueryUidBody(const std::string& uid);  // the getetag of the VTODOs whose UID holds uid
std::string MultigetBody(const std::vector<std::string>& hrefs);

}  // namespace dev
