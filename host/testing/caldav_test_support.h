// Test support for the sync's tests: a real CalDAV server on 127.0.0.1 (a free port, a
// temporary storage folder), Radicale with logins or Xandikos without, a second client that
// changes its collections, and the fault-injecting proxy in front of it. Header only: none of it
// is part of the tool.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/caldav/http_session.h"
#include "testing/store_test_support.h"

namespace dev::testing {

inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

inline bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A child process, stopped with SIGTERM (then SIGKILL) when this ends.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& log) {
        pid_ = fork();
        if (pid_ == 0) {
            FILE* out = std::fopen(log.c_str(), "w");
            if (out) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

inline bool WaitForPort(int port, const ChildProcess& child) {
    for (int i = 0; i < 300; ++i) {
        if (Accepts(port)) return true;
        if (!child.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

// A CalDAV server the tests start, and what they need to know of it.
class CaldavTestServer {
public:
    virtual ~CaldavTestServer() = default;
    virtual bool Ready() const = 0;
    virtual std::string Log() const = 0;
    virtual int Port() const = 0;
    virtual std::string Base() const = 0;
    virtual std::string Netrc() const = 0;
    virtual std::string WrongNetrc() const = 0;
    virtual const ScratchFolder& Folder() const = 0;
    // Whether it checks logins and keeps each user's collections apart.
    virtual bool HasLogins() const = 0;
    virtual const char* Name() const = 0;
};

// Radicale with two users, alice (password "secret") and bob, each able to reach only their own
// collections; netrc files for alice, right and wrong.
class RadicaleServer : public CaldavTestServer {
public:
    // A free port is looked for again when another process took the one found first.
    // With tls, it answers HTTPS only, with a self-signed certificate for 127.0.0.1 (Certificate()).
    explicit RadicaleServer(bool tls = false) : tls_(tls) {
        if (tls && !MakeCertificate()) return;
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) Start(FreePort());
    }
    std::string Certificate() const { return folder_.File("cert.pem"); }
    bool Ready() const override { return ready_; }
    std::string Log() const override { return ReadBytes(folder_.File("radicale.log")); }
    int Port() const override { return port_; }
    std::string Base() const override { return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_); }
    std::string Netrc() const override { return folder_.File("netrc"); }
    std::string WrongNetrc() const override { return folder_.File("wrong-netrc"); }
    const ScratchFolder& Folder() const override { return folder_; }
    bool HasLogins() const override { return true; }
    const char* Name() const override { return "radicale"; }

private:
    void Start(int port) {
        port_ = port;
        server_.reset();
        WriteBytes(folder_.File("users"), "alice:secret\nbob:other\n");
        WriteBytes(folder_.File("config"),
                   "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                       (tls_ ? "\nssl = True\ncertificate = " + Certificate() + "\nkey = " + folder_.File("key.pem") : "") +
                       "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + folder_.File("users") +
                       "\nhtpasswd_encryption = plain\n[rights]\ntype = owner_only\n[storage]\nfilesystem_folder = " +
                       folder_.File("collections") + "\n[logging]\nlevel = warning\n");
        WriteBytes(folder_.File("netrc"), "machine 127.0.0.1 login alice password secret\n");
        WriteBytes(folder_.File("wrong-netrc"), "machine 127.0.0.1 login alice password not-the-password\n");
        // Files that hold passwords are the user's alone: the tool refuses any other.
        chmod(folder_.File("netrc").c_str(), 0600);
        chmod(folder_.File("wrong-netrc").c_str(), 0600);
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"radicale", "--config", folder_.File("config")},
                                                 folder_.File("radicale.log"));
        ready_ = WaitForPort(port_, *server_);
    }

    bool MakeCertificate() {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                    " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    folder_.File("key.pem") + "' -out '" + Certificate() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    ScratchFolder folder_;
    bool tls_ = false;
    int port_ = 0;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
};

// Xandikos, which keeps no logins: the netrc files are there, and their credentials are ignored.
// Collections are made under any path (it makes the folders on the way).
class XandikosServer : public CaldavTestServer {
public:
    XandikosServer() {
        WriteBytes(folder_.File("netrc"), "machine 127.0.0.1 login alice password secret\n");
        WriteBytes(folder_.File("wrong-netrc"), "machine 127.0.0.1 login alice password not-the-password\n");
        chmod(folder_.File("netrc").c_str(), 0600);
        chmod(folder_.File("wrong-netrc").c_str(), 0600);
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            port_ = FreePort();
            server_.reset();
            server_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"xandikos", "-d", folder_.File("data"), "--autocreate", "-l", "127.0.0.1", "-p",
                                         std::to_string(port_)},
                folder_.File("xandikos.log"));
            ready_ = WaitForPort(port_, *server_);
        }
        // The users' folders, in which the tests make their collections.
        HttpSession http(HttpOptions{});
        for (const char* user : {"/alice/", "/bob/"}) {
            HttpResponse r;
            std::string why;
            ready_ = ready_ && http.Send({"MKCOL", Base() + user, "", "", {}}, r, why) && r.status == 201;
        }
    }
    bool Ready() const override { return ready_; }
    std::string Log() const override { return ReadBytes(folder_.File("xandikos.log")); }
    int Port() const override { return port_; }
    std::string Base() const override { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Netrc() const override { return folder_.File("netrc"); }
    std::string WrongNetrc() const override { return folder_.File("wrong-netrc"); }
    const ScratchFolder& Folder() const override { return folder_; }
    bool HasLogins() const override { return false; }
    const char* Name() const override { return "xandikos"; }

private:
    ScratchFolder folder_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
};

// The server the sync's end-to-end tests run against: Radicale, or Xandikos when
// MURRELIN_CALDAV_SERVER says so (ctest runs the tests once with each).
inline std::unique_ptr<CaldavTestServer> StartCaldavTestServer() {
    const char* chosen = std::getenv("MURRELIN_CALDAV_SERVER");
    if (chosen && std::string(chosen) == "xandikos") return std::make_unique<XandikosServer>();
    return std::make_unique<RadicaleServer>();
}

// The fault proxy (fault_proxy.py) on a free port in front of the server, and its control file.
class FaultProxy {
public:
    explicit FaultProxy(const CaldavTestServer& server) : port_(FreePort()) {
        control_ = server.Folder().File("faults-" + std::to_string(port_));
        WriteBytes(control_, "");
        const std::string script = std::string(std::getenv("MURRELIN_SOURCE_DIR") ? std::getenv("MURRELIN_SOURCE_DIR") : ".") +
                                   "/host/testing/fault_proxy.py";
        proxy_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"python3", script, std::to_string(port_), std::to_string(server.Port()), control_},
            control_ + ".out");
        ready_ = WaitForPort(port_, *proxy_);
    }
    bool Ready() const { return ready_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The faults to inject from now on, one a line (fault_proxy.py tells their forms).
    void Inject(const std::string& faults) { WriteBytes(control_, faults); }
    // The requests the proxy passed or faulted, "METHOD PATH" a line.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(control_ + ".log");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

private:
    int port_;
    std::string control_;
    std::unique_ptr<ChildProcess> proxy_;
    bool ready_ = false;
};

// A second device: plain requests to the server, as another client would make them.
class OtherClient {
public:
    explicit OtherClient(const std::string& netrc) : http_(Options(netrc)) {}

    long Send(const std::string& method, const std::string& url, const std::string& body = "",
              const std::string& type = "", std::vector<std::string> headers = {}) {
        HttpResponse r;
        std::string why;
        if (!http_.Send({method, url, body, type, std::move(headers)}, r, why)) return -1;
        last_ = r;
        return r.status;
    }
    // A calendar collection for tasks (components: "VTODO", "VEVENT", ... or none named).
    long MakeCollection(const std::string& url, const std::vector<std::string>& components = {"VTODO"}) {
        std::string set;
        for (const std::string& c : components) set += "<C:comp name=\"" + c + "\"/>";
        if (!set.empty()) set = "<C:supported-calendar-component-set>" + set + "</C:supported-calendar-component-set>";
        return Send("MKCOL", url,
                    "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set>"
                    "<D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype>" +
                        set + "</D:prop></D:set></D:mkcol>",
                    "application/xml");
    }
    long Put(const std::string& url, const std::string& ical) { return Send("PUT", url, ical, "text/calendar"); }
    long Delete(const std::string& url) { return Send("DELETE", url); }
    std::string Get(const std::string& url) { return Send("GET", url) == 200 ? last_.body : std::string(); }
    // The hrefs of the collection's members.
    std::vector<std::string> Members(const std::string& collection) {
        Send("PROPFIND", collection, "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop></D:propfind>",
             "application/xml", {"Depth: 1"});
        std::vector<std::string> hrefs;
        const std::regex href("<[A-Za-z0-9]*:?href>([^<]*\\.ics)</");
        for (std::sregex_iterator i(last_.body.begin(), last_.body.end(), href), end; i != end; ++i)
            hrefs.push_back((*i)[1]);
        return hrefs;
    }
    const HttpResponse& Last() const { return last_; }

private:
    static HttpOptions Options(const std::string& netrc) {
        HttpOptions o;
        o.netrcFile = netrc;
        return o;
    }
    HttpSession http_;
    HttpResponse last_;
};

// One VTODO as another client writes it.
inline std::string OtherTask(const std::string& uid, const std::string& summary, const std::string& more = "",
                             const std::string& modified = "20261201T100000Z") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//another client//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDTSTAMP:" + modified + "\r\nLAST-MODIFIED:" + modified + "\r\nSUMMARY:" + summary + "\r\n" + more +
           "END:VTODO\r\nEND:VCALENDAR\r\n";
}

}  // namespace dev::testing
