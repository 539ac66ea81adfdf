#include "KlavoraEditor/agent/tools/AgentImportCommands.h"
#include "KlavoraEditor/agent/tools/PinnedRemoteDownloader.h"
#include "KlavoraEditor/agent/tools/RemoteImportURLPolicy.h"
#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/clipops/DerivedMediaBinding.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/mediaservices/MediaImportQueue.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "testsupport/ffmpeg.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;
namespace fs = std::filesystem;

struct ImportFixture : ToolsProject {
    fs::path outside = project.package.parent_path() / "outside";
    ImportFixture() { fs::create_directories(outside); }
    fs::path movie(const std::string& name) {
        auto file = outside / name;
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=1", "-f", "lavfi", "-i",
                                 "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file.string()});
        return file;
    }
    std::shared_ptr<LibraryAsset> asset(const std::string& shown) {
        const auto id = fullId(shown);
        auto it = session().mediaAssetsById().find(id);
        return it == session().mediaAssetsById().end() ? nullptr : it->second;
    }
    bool settled(const std::string& id) {
        auto found = asset(id);
        return found && !found->isGenerationInProgress();
    }
};

TEST(AgentMediaImport, AFileCopiesInTheBackgroundAndBecomesReadable) {
    ImportFixture p;
    auto source = p.movie("Clip.MOV");
    auto reply = ToolsProject::replyJson(p.call("media_import", {{"source", {{"path", source.string()}}}}));
    const std::string id = reply["mediaRef"];
    EXPECT_EQ(reply["status"], "downloading");
    EXPECT_EQ(reply["type"], "video");
    EXPECT_EQ(reply["note"], "The file is copying in the background. Poll media_list with ids:[\"" + id + "\"] until its generationStatus is gone.");
    ASSERT_TRUE(documenttest::spinUntil([&] { return p.settled(id); }));
    auto imported = p.asset(id);
    EXPECT_EQ(imported->generationStatus, LibraryAsset::GenerationStage::none);
    EXPECT_EQ(imported->name, "Clip");
    EXPECT_EQ(imported->url, p.project.package / "media" / ("imported-" + imported->id + ".mov"));
    EXPECT_TRUE(fs::exists(imported->url));
    EXPECT_NEAR(imported->durationSeconds, 1.0, 0.1);
    EXPECT_EQ(imported->sourceWidth, 160);

    // A file that is not media, however named, ends failed with the reason to read.
    std::ofstream(p.outside / "broken.mp4") << "not a movie";
    auto broken = ToolsProject::replyJson(p.call("media_import", {{"source", {{"path", (p.outside / "broken.mp4").string()}}}}));
    ASSERT_TRUE(documenttest::spinUntil([&] { return p.settled(broken["mediaRef"]); }));
    EXPECT_EQ(p.asset(broken["mediaRef"])->generationStatus, LibraryAsset::GenerationStage::failed);
}

TEST(AgentMediaImport, RefusesBadSourcesBeforeTouchingTheLibrary) {
    ImportFixture p;
    std::ofstream(p.outside / "notes.txt") << "hello";
    const auto assetsBefore = p.session().libraryAssets().size();
    const std::vector<std::pair<json, std::string>> refusals = {
        {json::object(), "media_import needs source, with exactly one of: path, url, bytes, matte."},
        {{{"source", "x"}}, "media_import needs source, with exactly one of: path, url, bytes, matte."},
        {{{"folders", 1}, {"source", 1}}, "media_import does not take 'folders'. It takes: folder, name, source."},
        {{{"source", json::object()}}, "source names 0 sources; send exactly one of: path, url, bytes, matte."},
        {{{"source", {{"path", "/a"}, {"url", "https://example.com/a.mp4"}}}}, "source names 2 sources; send exactly one of: path, url, bytes, matte."},
        {{{"source", {{"path", "relative/clip.mp4"}}}}, "source.path takes an absolute path to a local file or folder."},
        {{{"source", {{"path", (p.outside / "missing.mp4").string()}}}}, "Nothing exists at " + (p.outside / "missing.mp4").string() + "."},
        {{{"source", {{"path", (p.outside / "notes.txt").string()}}}},
         "media_import does not take .txt files. It takes mov, mp4 and m4v video; mp3, wav, aac, m4a, aiff, aifc and flac audio; png, "
         "jpg, jpeg, tiff and heic images; and srt and vtt caption files."},
        {{{"source", {{"bytes", "AAAA"}}}}, "source.bytes needs source.mimeType to say what the bytes are."},
        {{{"source", {{"bytes", "AAAA"}, {"mimeType", "video/x-matroska"}}}},
         "source.mimeType 'video/x-matroska' is not supported. It takes: video/mp4, video/quicktime, audio/mpeg, audio/wav, audio/aac, "
         "audio/mp4, audio/aiff, audio/flac, image/png, image/jpeg, image/tiff, image/heic, and for caption files application/x-subrip, "
         "text/srt, text/vtt."},
        {{{"source", {{"url", "http://example.com/a.mp4"}}}}, "source.url has to be https."},
        {{{"source", {{"url", "https://user:pw@example.com/a.mp4"}}}}, "source.url cannot carry a username or password."},
        {{{"source", {{"url", "https://127.0.0.1/a.mp4"}}}},
         "source.url was refused: the host resolves to a private, loopback, link-local or reserved address."},
        {{{"source", {{"url", "https://localhost/a.mp4"}}}}, "source.url was refused: the host is on the local network."},
        {{{"source", {{"matte", {{"hex", "#12"}}}}}}, "source.matte.hex is not a hex color."},
        {{{"source", {{"matte", {{"hex", "#fff"}, {"aspectRatio", "5:4"}}}}}},
         "source.matte.aspectRatio '5:4' is not one of: Project, 16:9, 9:16, 1:1, 4:5, 4:3, 2.39:1."},
        {{{"folder", " / "}, {"source", {{"path", "/x"}}}}, "' / ' is not a folder path. Join folder names with '/', as in 'Library/Interviews'."},
    };
    for (const auto& [arguments, message] : refusals) {
        auto reply = p.call("media_import", arguments);
        EXPECT_TRUE(reply.isError) << arguments.dump();
        EXPECT_EQ(reply.firstText(), message);
    }
    EXPECT_EQ(p.session().libraryAssets().size(), assetsBefore);
}

TEST(AgentMediaImport, AFolderBringsItsMediaButNotWhatLinksOut) {
    ImportFixture p;
    auto shoot = p.outside / "Shoot";
    fs::create_directories(shoot / "day2");
    fs::copy_file(p.movie("a.mp4"), shoot / "a.mp4");
    fs::copy_file(p.movie("b.mp4"), shoot / "day2" / "b.mp4");
    std::ofstream(shoot / "readme.txt") << "notes";
    auto secret = p.movie("secret.mp4");
    fs::create_symlink(secret, shoot / "link.mp4");
    auto reply = ToolsProject::replyJson(p.call("media_import", {{"source", {{"path", shoot.string()}}}, {"folder", "Library/Raw"}}));
    const std::string placeholder = reply["mediaRef"];
    // The copy may finish before the reply is read; while it runs, the placeholder carries the folder's name.
    if (auto waiting = p.asset(placeholder)) {
        EXPECT_EQ(waiting->name, "Shoot (folder import)");
    }
    ASSERT_TRUE(documenttest::spinUntil([&] { return !p.asset(placeholder); })) << "the placeholder stays";
    std::set<std::string> names;
    for (const auto& asset : p.session().libraryAssets()) names.insert(asset->name);
    EXPECT_TRUE(names.count("a"));
    EXPECT_TRUE(names.count("b"));
    EXPECT_FALSE(names.count("link"));
    EXPECT_FALSE(names.count("secret"));

    auto refused = p.call("media_import", {{"source", {{"path", p.project.package.string()}}}});
    EXPECT_EQ(refused.firstText(), "A folder that contains the project's media storage cannot be imported into it.");
}

TEST(AgentMediaImport, InlineBytesAreCheckedBeforeTheyJoinTheLibrary) {
    ImportFixture p;
    auto png = p.outside / "dot.png";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=8x8", "-frames:v", "1", png.string()});
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        base64 += table[(n >> 18) & 63];
        base64 += table[(n >> 12) & 63];
        base64 += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        base64 += i + 2 < bytes.size() ? table[n & 63] : '=';
        if (i % 30 == 27) base64 += "\n";
    }
    auto reply = ToolsProject::replyJson(p.call("media_import", {{"source", {{"bytes", base64}, {"mimeType", "IMAGE/PNG"}}}}));
    EXPECT_EQ(reply["status"], "ready");
    EXPECT_EQ(reply["type"], "image");
    auto asset = p.asset(reply["mediaRef"]);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->sourceWidth, 8);

    const auto files = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(p.project.package / "media")) count += entry.is_regular_file();
        return count;
    };
    const auto before = files();
    auto wrong = p.call("media_import", {{"source", {{"bytes", base64}, {"mimeType", "video/mp4"}}}});
    EXPECT_EQ(wrong.firstText(), "The bytes do not decode as video media; check source.mimeType.");
    EXPECT_EQ(files(), before);
    EXPECT_EQ(p.call("media_import", {{"source", {{"bytes", "!!!"}, {"mimeType", "image/png"}}}}).firstText(),
              "source.bytes is empty or not valid base64.");
}

TEST(AgentMediaImport, AMatteIsAnImageOfTheCanvasShape) {
    ImportFixture p;
    DerivedMediaBinding::install(p.session(), std::make_shared<DefaultComposerServices>((p.outside / "cache").string()));
    auto reply = ToolsProject::replyJson(p.call("media_import", {{"source", {{"matte", {{"hex", " #0af "}, {"aspectRatio", "1:1"}}}}}, {"folder", "Mattes"}}));
    EXPECT_EQ(reply["status"], "ready");
    EXPECT_EQ(reply["type"], "image");
    EXPECT_EQ(reply["name"], "Matte #0af");
    auto asset = p.asset(reply["mediaRef"]);
    ASSERT_TRUE(asset);
    ASSERT_TRUE(documenttest::spinUntil([&] { return asset->sourceWidth > 0; }));
    EXPECT_EQ(asset->sourceWidth, asset->sourceHeight);
    EXPECT_EQ(asset->sourceHeight, p.active().height);
    EXPECT_EQ(asset->url.parent_path(), p.project.package / "media");
    EXPECT_EQ(asset->url.filename().string().rfind("matte-", 0), 0u);
    EXPECT_TRUE(fs::exists(asset->url));
    ASSERT_TRUE(asset->folderId);
}

// The quit closes the editor's import queue: imports asked for meanwhile wait (32 at most, then a
// refusal) and start when the quit is called off.
TEST(AgentMediaImport, ImportsWaitInTheEditorsQueueWhileItIsClosed) {
    ImportFixture p;
    auto source = p.movie("Queued.mp4");
    auto& queue = MediaImportQueue::shared();
    queue.drainForTermination(0);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < AgentImportCommands::kQueueWaitingLimit; ++i) {
        auto reply = ToolsProject::replyJson(p.call("media_import", {{"source", {{"path", source.string()}}}}));
        ids.push_back(reply["mediaRef"]);
    }
    EXPECT_EQ(queue.pendingCount(), AgentImportCommands::kQueueWaitingLimit);
    EXPECT_EQ(p.call("media_import", {{"source", {{"path", source.string()}}}}).firstText(),
              "media_import: The import queue is full. Let some imports finish (media_list with pending:true shows them), then try again.");
    EXPECT_FALSE(documenttest::spinUntil([&] { return p.settled(ids.front()); }, std::chrono::milliseconds(300)));
    EXPECT_FALSE(fs::exists(p.asset(ids.front())->url));
    queue.reopen();
    for (const auto& id : ids) {
        ASSERT_TRUE(documenttest::spinUntil([&] { return p.settled(id); }, std::chrono::seconds(60))) << id;
        EXPECT_EQ(p.asset(id)->generationStatus, LibraryAsset::GenerationStage::none);
    }
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_TRUE(documenttest::spinUntil([&] { return queue.runningCount() == 0; }));
}

// A loopback https server (python3) for a host name that only the test's resolver knows, so a
// download reaches it only through the pinned address.
struct LoopbackMediaServer {
    fs::path dir;
    fs::path certificate = dir / "server.crt";
    platform::process::Child server;
    int port = 0;

    LoopbackMediaServer(const fs::path& folder, const fs::path& served) : dir(folder) {
        platform::process::SpawnOptions make;
        make.argv = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=media.test", "-addext",
                     "subjectAltName=DNS:media.test", "-days", "1", "-keyout", (dir / "server.key").string(), "-out",
                     certificate.string()};
        EXPECT_TRUE(platform::process::run(make, std::chrono::seconds(60)).status.success());
        std::ofstream(dir / "server.py") << R"(import http.server, ssl, sys, time
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/slow.mp4':
            self.send_response(200)
            self.send_header('Content-Length', '100000000')
            self.end_headers()
            self.wfile.write(b'x' * 1000)
            self.wfile.flush()
            print('slow', flush=True)
            time.sleep(120)
            return
        if self.path == '/moved.mp4':
            self.send_response(302)
            self.send_header('Location', 'https://media.test:%d/clip.mp4' % self.server.server_address[1])
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        data = open(sys.argv[3], 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
        platform::process::SpawnOptions run;
        run.argv = {"python3", (dir / "server.py").string(), certificate.string(), (dir / "server.key").string(), served.string()};
        run.stdout_mode = platform::process::Stdio::Pipe;
        run.stdin_mode = platform::process::Stdio::Null;
        server = platform::process::spawn(run);
        port = std::stoi(readLine());
    }
    ~LoopbackMediaServer() {
        server.signal(SIGKILL);
        server.wait();
    }
    // A whole line the server wrote, if one is there now.
    std::optional<std::string> takeLine() {
        char c = 0;
        pollfd ready{server.stdout_fd(), POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && ::read(server.stdout_fd(), &c, 1) == 1) {
            if (c == '\n') return std::exchange(partial, {});
            partial += c;
        }
        return std::nullopt;
    }
    std::string readLine() {
        std::optional<std::string> line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(line = takeLine()) && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{server.stdout_fd(), POLLIN, 0};
            ::poll(&ready, 1, 100);
        }
        return line.value_or("");
    }
    std::string partial;
    std::string url(const std::string& path) const { return "https://media.test:" + std::to_string(port) + path; }
};

TEST(AgentMediaImport, DownloadsRunAsImportProcessesThatTheQuitEnds) {
    ImportFixture p;
    auto source = p.movie("Served.mp4");
    LoopbackMediaServer server(p.outside, source);
    AgentImportCommands::RemoteAccess access;
    access.resolver = [](const std::string&, int) { return std::vector<std::string>{"127.0.0.1"}; };
    access.admits = [](const std::string&) { return true; };
    access.trustedCertificates = server.certificate.string();
    AgentImportCommands::setRemoteAccessForTesting(access);

    // Redirected to the clip: both requests go to the pinned address.
    auto reply = ToolsProject::replyJson(p.call("media_import", {{"source", {{"url", server.url("/moved.mp4")}}}}));
    const std::string id = reply["mediaRef"];
    EXPECT_EQ(reply["status"], "downloading");
    ASSERT_TRUE(documenttest::spinUntil([&] { return p.settled(id); }, std::chrono::seconds(60)));
    auto imported = p.asset(id);
    EXPECT_EQ(imported->generationStatus, LibraryAsset::GenerationStage::none) << imported->generationFailure;
    EXPECT_EQ(imported->sourceWidth, 160);
    EXPECT_EQ(fs::file_size(imported->url), fs::file_size(source));

    // The quit ends a download under way, and the import says why.
    auto slow = ToolsProject::replyJson(p.call("media_import", {{"source", {{"url", server.url("/slow.mp4")}}}}));
    const std::string slowId = slow["mediaRef"];
    std::optional<std::string> heard;
    ASSERT_TRUE(documenttest::spinUntil([&] { return (heard = server.takeLine()).has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(heard, "slow");
    MediaImportQueue::shared().drainForTermination(0);
    ASSERT_TRUE(documenttest::spinUntil([&] { return p.settled(slowId); }, std::chrono::seconds(30)));
    EXPECT_EQ(p.asset(slowId)->generationStatus, LibraryAsset::GenerationStage::failed);
    EXPECT_EQ(p.asset(slowId)->generationFailure, "the editor is quitting");
    MediaImportQueue::shared().reopen();
    AgentImportCommands::setRemoteAccessForTesting(std::nullopt);
}

TEST(RemoteImportURLPolicy, AdmitsOnlyPublicAddresses) {
    using namespace RemoteImportURLPolicy;
    for (const char* address : {"8.8.8.8", "100.63.255.255", "100.128.0.0", "169.253.0.1", "2606:4700::1", "::ffff:8.8.8.8"})
        EXPECT_TRUE(isPublicAddress(address)) << address;
    for (const char* address : {"10.1.2.3", "127.0.0.1", "100.64.0.0", "169.254.0.1", "172.16.0.1", "192.168.1.1", "192.0.2.1",
                                "224.0.0.1", "::1", "::", "fe80::1", "fc00::1", "2001:db8::1", "2002::1", "::ffff:10.1.2.3", "nonsense"})
        EXPECT_FALSE(isPublicAddress(address)) << address;

    auto refusal = [](const std::string& url, Resolver resolver = systemResolve) {
        try {
            resolve(url, resolver);
        } catch (const PolicyError& e) {
            return std::string(e.what());
        }
        return std::string("admitted");
    };
    auto fixed = [](std::vector<std::string> answers) { return [answers](const std::string&, int) { return answers; }; };
    EXPECT_EQ(refusal("HTTP://example.com/a"), "only https URLs are allowed");
    EXPECT_EQ(refusal("https://@example.com/a"), "the URL carries a username or password");
    EXPECT_EQ(refusal("https://localhost./a"), "the host name ends in a dot");
    EXPECT_EQ(refusal("https://LOCALHOST/a"), "the host is on the local network");
    EXPECT_EQ(refusal("https://printer.local/a"), "the host is on the local network");
    EXPECT_EQ(refusal("https://example.com:0/a"), "the URL's port is invalid");
    EXPECT_EQ(refusal("https://example.com/a", fixed({"93.184.216.34", "10.0.0.1"})),
              "the host resolves to a private, loopback, link-local or reserved address");
    auto endpoint = resolve("HTTPS://Example.com/a.mp4", fixed({"93.184.216.34", "2606:2800::1", "93.184.216.34"}));
    EXPECT_EQ(endpoint.host, "example.com");
    EXPECT_EQ(endpoint.curlResolveEntry(), "example.com:443:93.184.216.34,[2606:2800::1]");
    EXPECT_EQ(origin("https://user@host.example:8443/path?q=1#f"), "https://host.example:8443");
    EXPECT_EQ(withOriginsOnly("failed at https://cdn.example/x/y?token=secret now"), "failed at https://cdn.example now");
}

TEST(PinnedRemoteDownloader, RefusesWhatThePolicyRefusesAndLeavesNoFile) {
    EXPECT_THROW(PinnedRemoteDownloader::fetch("https://127.0.0.1:9/a.mp4", 1024, 5), RemoteImportURLPolicy::PolicyError);
    // Admitted but nothing listens: the transfer fails.
    PinnedRemoteDownloader::Options options;
    options.admits = [](const std::string&) { return true; };
    try {
        PinnedRemoteDownloader::fetch("https://127.0.0.1:9/a.mp4", 1024, 5, options);
        ADD_FAILURE();
    } catch (const PinnedRemoteDownloader::FetchFailure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("the download stopped (curl status ", 0), 0u) << failure.what();
    }
}

}  // namespace
}  // namespace klavora::editor
