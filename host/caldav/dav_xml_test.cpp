// What the sync reads from a server's XML, and where it sends credentials: pure functions.
#include "host/caldav/dav_xml.h"

#include <gtest/gtest.h>

#include "host/caldav/caldav_client.h"
#include "host/caldav/http_session.h"

namespace {

// Checks the XML reading and writing, and the decisions on URLs, with literal inputs and no
// server. The parsing tests feed whole answers to ParseMultistatus and the precondition functions,
// then compare the fields or the reason given. The larger tests walk a table of cases and print
// the case's name or input on failure, so a new case is mostly one new row. Tests share no state.
// This first one reads a file, a removed resource and a calendar collection from a single answer
// with unusual prefixes.
TEST(DavXml, ReadsAMultistatusByNamespaceWhateverThePrefixes) {
    // The carriage return is written as &#13; because an XML parser turns a raw CR LF into LF. The
    // second propstat offers another etag under a 404, after the good one, to show that it does
    // not replace it.
    const std::string body =
        "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\">"
        "<x:response><x:href>/a/one.ics</x:href><x:propstat><x:prop><x:getetag>\"e1\"</x:getetag>"
        "<cal:calendar-data>BEGIN:VCALENDAR&#13;\nEND:VCALENDAR</cal:calendar-data></x:prop>"
        "<x:status>HTTP/1.1 200 OK</x:status></x:propstat>"
        "<x:propstat><x:prop><x:getetag>\"not this\"</x:getetag></x:prop><x:status>HTTP/1.1 404 Not Found</x:status></x:propstat>"
        "</x:response>"
        "<x:response><x:href>/a/gone.ics</x:href><x:status>HTTP/1.1 404 Not Found</x:status></x:response>"
        "<x:response><x:href>/a/</x:href><x:propstat><x:prop><x:resourcetype><x:collection/><cal:calendar/></x:resourcetype>"
        "<cal:supported-calendar-component-set><cal:comp name=\"VTODO\"/></cal:supported-calendar-component-set>"
        "<x:supported-report-set><x:supported-report><x:report><x:sync-collection/></x:report></x:supported-report>"
        "</x:supported-report-set></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>"
        "<x:sync-token>http://example/sync/7</x:sync-token></x:multistatus>";
    dev::Multistatus m;
    std::string why;
    ASSERT_TRUE(dev::ParseMultistatus(body, m, why)) << why;
    // An ASSERT, since the lines below index three resources and must not run with fewer.
    ASSERT_EQ(m.resources.size(), 3u);
    EXPECT_EQ(m.resources[0].href, "/a/one.ics");
    EXPECT_EQ(m.resources[0].etag, "\"e1\"");
    EXPECT_EQ(m.resources[0].calendarData, "BEGIN:VCALENDAR\r\nEND:VCALENDAR");
    // This response has no propstat, so its own status is what tells that the resource is gone.
    EXPECT_EQ(m.resources[1].status, 404);
    EXPECT_TRUE(m.resources[2].isCalendar);
    // Stops the test before an unset optional would be dereferenced.
    ASSERT_TRUE(m.resources[2].components);
    EXPECT_EQ(*m.resources[2].components, std::vector<std::string>{"VTODO"});
    EXPECT_EQ(m.resources[2].reports, std::vector<std::string>{"sync-collection"});
    EXPECT_EQ(m.syncToken, "http://example/sync/7");
}

TEST(DavXml, RefusesWhatIsNotAPlainMultistatus) {
    const struct {
        const char* name;
        std::string body;
        // A fragment that why must contain, so that each case is refused for its own reason and
        // not by an earlier check.
        const char* said;
    } kCases[] = {
        {"an entity that would expand a billion times",
         "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&b;</D:href></D:response></D:multistatus>",
         "DTD"},
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&x;</D:href></D:response></D:multistatus>",
         "DTD"},
        {"cut off", "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:hr", "well-formed"},
        {"an HTML page", "<html><body>Welcome</body></html>", "not a WebDAV multistatus"},
        {"a response without an href", "<D:multistatus xmlns:D=\"DAV:\"><D:response/></D:multistatus>", "without an href"},
    };
    for (const auto& c : kCases) {
        dev::Multistatus m;
        std::string why;
        EXPECT_FALSE(dev::ParseMultistatus(c.body, m, why)) << c.name;
        EXPECT_NE(why.find(c.said), std::string::npos) << c.name << ": " << why;
        // Text from the file named by the external entity would show up as "root:", so its absence
        // shows that none of it reached the message.
        EXPECT_EQ(why.find("root:"), std::string::npos) << c.name;
        // Parser messages end in a line break; the reason must stay on one line.
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name;
    }
}

TEST(DavXml, RequestBodiesEscapeWhatTheyCarry) {
    const std::string body = dev::MultigetBody({"/a/b&c<d>.ics"});
    EXPECT_NE(body.find("/a/b&amp;c&lt;d&gt;.ics"), std::string::npos) << body;
    // Including the end tag in the search shows that the token stayed inside its element, markup
    // characters and all.
    EXPECT_NE(dev::SyncCollectionBody("tok<en&").find("tok&lt;en&amp;</D:sync-token>"), std::string::npos);
    EXPECT_TRUE(dev::NamesDavPrecondition(
        "<?xml version=\"1.0\"?><error xmlns=\"DAV:\"><valid-sync-token/></error>", "valid-sync-token"));
    // A DAV: error that names another precondition must not match, nor must an empty body, below.
    EXPECT_FALSE(dev::NamesDavPrecondition("<error xmlns=\"DAV:\"><need-privileges/></error>", "valid-sync-token"));
    EXPECT_FALSE(dev::NamesDavPrecondition("", "valid-sync-token"));
}

TEST(SyncUrls, CredentialsGoOnlyOverTlsOrToLoopback) {
    const struct {
        const char* url;
        // credentials is compared only in rows where usable is true; in the others its value has
        // no effect.
        bool usable, credentials;
    } kCases[] = {
        {"https://dav.example.org/cal/", true, true},     {"http://dav.example.org/cal/", true, false},
        {"http://127.0.0.1:5232/cal/", true, true},       {"http://127.5.6.7/cal/", true, true},
        {"http://localhost:5232/", true, true},           {"http://[::1]:5232/", true, true},
        {"http://127.0.0.1.example.org/", true, false},   {"http://user:pw@127.0.0.1/", false, true},
        {"https://user@dav.example.org/", false, true},   {"ftp://dav.example.org/", false, false},
        {"file:///etc/passwd", false, false},             {"not a url", false, false},
    };
    // The host 127.0.0.1.example.org is the telling row: it begins like a loopback address but is
    // a name, so it may be synced with and gets no credentials over http.
    for (const auto& c : kCases) {
        std::string why;
        EXPECT_EQ(dev::CheckSyncUrl(c.url, why), c.usable) << c.url << ": " << why;
        if (c.usable) {
            EXPECT_EQ(dev::MayCarryCredentials(c.url), c.credentials) << c.url;
        }
    }
    // Scheme and host come out in lower case, and the default port is filled in, so that origins
    // can be compared as strings.
    EXPECT_EQ(dev::OriginOfUrl("HTTPS://Dav.Example.org/a"), "https://dav.example.org:443");
    // From /a/b/ the ".." leads to /a/, and c/d.ics is added there.
    EXPECT_EQ(dev::ResolveUrl("http://h/a/b/", "../c/d.ics"), "http://h/a/c/d.ics");
}

// No-uid-conflict as servers answer it: an error body naming the resource, or not; the error
// inside a multistatus's response; and errors that are something else.
TEST(DavXml, NoUidConflictAndItsHref) {
    // In the multistatus row the response has an href but the conflict element has none, so the
    // expected href is empty. The row with D:no-uid-conflict has the right name in the wrong
    // namespace and is no conflict.
    const struct {
        const char* body;
        bool conflict;
        const char* href;
    } kCases[] = {
        {"<D:error xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:no-uid-conflict>"
         "<D:href>/cal/other.ics</D:href></C:no-uid-conflict></D:error>", true, "/cal/other.ics"},
        {"<D:error xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:no-uid-conflict/></D:error>", true, ""},
        {"<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:response><D:href>/cal/b.ics</D:href>"
         "<D:status>HTTP/1.1 412 Precondition Failed</D:status><D:error><C:no-uid-conflict/></D:error></D:response>"
         "</D:multistatus>", true, ""},
        {"<D:error xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:valid-calendar-data/></D:error>", false, ""},
        {"<D:error xmlns:D=\"DAV:\"><D:no-uid-conflict/></D:error>", false, ""},
        {"", false, ""},
        {"not xml", false, ""},
    };
    for (const auto& c : kCases) {
        // Starts with a stale value, so the rows that expect an empty href prove that it was
        // cleared.
        std::string href = "left over";
        EXPECT_EQ(dev::NamesUidConflict(c.body, href), c.conflict) << c.body;
        if (c.conflict) {
            EXPECT_EQ(href, c.href) << c.body;
        }
    }
}

// Inside the collection: the same origin, and the collection's path a proper prefix.
TEST(DavXml, HrefsInsideTheCollection) {
    const std::string collection = "http://127.0.0.1:5232/alice/tasks/";
    // The rows that must fail differ from the collection in one respect each: the collection
    // itself with or without its slash, a longer sibling name (tasksx), another path, a ".." that
    // leads out, another host, scheme or port.
    const struct {
        const char* href;
        bool inside;
    } kCases[] = {
        {"/alice/tasks/a.ics", true},          {"a.ics", true},
        {"http://127.0.0.1:5232/alice/tasks/b.ics", true},
        {"/alice/tasks/", false},              {"/alice/tasks", false},
        {"/alice/tasksx/a.ics", false},        {"/victim/v.ics", false},
        {"/alice/tasks/../other/a.ics", false}, {"http://other.invalid:9/alice/tasks/o.ics", false},
        {"https://127.0.0.1:5232/alice/tasks/a.ics", false}, {"http://127.0.0.1:5233/alice/tasks/a.ics", false},
    };
    // A relative href such as a.ics counts as inside, being taken relative to the collection.
    for (const auto& c : kCases) EXPECT_EQ(dev::CaldavClient::InCollection(collection, c.href), c.inside) << c.href;
}

}  // namespace
