/*
 * Checks that launches claiming the same folder and name leave one server, and that a later launch
 * hands its arguments and working folder to it over a Unix socket. The frame tests call
 * encode_launch and decode_launch directly. The socket tests go through claim_instance, which
 * gives a server to the claimer that wins and a null pointer to one whose launch was forwarded. A
 * started server passes launches to an Inbox, where the test waits for them before comparing. The
 * last test looks at the folder instance_dir picks without XDG_RUNTIME_DIR.
 */
#include "platform/single_instance.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/test_app.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;

// Collects the launches a server receives.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<LaunchMessage> launches;

  InstanceServer::Handler handler() {
    return [this](LaunchMessage m) {
      {
        // The lock ends before notify_all, so a woken waiter can take the mutex at once.
        std::lock_guard lock(mutex);
        launches.push_back(std::move(m));
      }
      changed.notify_all();
    };
  }
  // True once at least `count` launches are in, counting those that came before the call; false if
  // the timeout passes first.
  bool wait_for(size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return launches.size() >= count; });
  }
};

TEST(SingleInstanceFrame, RoundTripsRawArguments) {
  const LaunchMessage cases[] = {
      {{"/usr/bin/korvel"}, "/home/u"},
      {{"korvel", "a.md", "b.md"}, ""},
      {{"korvel", "", "\xff\xfe bad utf-8.md", "名字.canvas"}, "/tmp/目录"},
      {{}, "/"},
  };
  for (const auto& message : cases) {
    std::string frame = encode_launch(message);
    ASSERT_GE(frame.size(), 4u);
    // decode_launch takes the payload without the four bytes that encode_launch puts in front.
    auto decoded = decode_launch(std::string_view(frame).substr(4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, message);
  }
}

TEST(SingleInstanceFrame, RefusesMalformedPayloads) {
  std::string good = encode_launch({{"korvel", "a.md"}, "/x"}).substr(4);
  EXPECT_FALSE(decode_launch(""));
  EXPECT_FALSE(decode_launch(good.substr(0, good.size() - 1)));     // truncated
  EXPECT_FALSE(decode_launch(good + "x"));                          // trailing bytes
  EXPECT_FALSE(decode_launch(std::string("\xff\xff\xff\x7f", 4)));  // absurd count
  std::string long_arg = good;
  // Byte 4 follows the four-byte count, so it belongs to the first argument's length: 0x7f makes
  // that at least 127 in either byte order.
  long_arg[4] = '\x7f';  // first argument longer than the payload
  EXPECT_FALSE(decode_launch(long_arg));
}

TEST(SingleInstance, SecondClaimForwardsItsLaunch) {
  test::TempDir dir;
  auto first = claim_instance(dir.path(), "app", {{"korvel"}, "/"});
  ASSERT_TRUE(first) << first.error();
  // A result without an error is not enough: the pointer in it must be non-null for this launch to
  // be the server.
  ASSERT_TRUE(*first);
  Inbox inbox;
  (*first)->start(inbox.handler());

  LaunchMessage second{{"/usr/bin/korvel", "a.md", "D:\\y.canvas"}, "/home/u/notes"};
  auto forwarded = claim_instance(dir.path(), "app", second);
  ASSERT_TRUE(forwarded) << forwarded.error();
  EXPECT_EQ(*forwarded, nullptr);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches[0], second);
}

TEST(SingleInstance, StaleSocketIsReplacedAndReleasedOnExit) {
  test::TempDir dir;
  // A socket file left behind by a crashed instance: nobody holds the lock.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir / "app.sock").native();
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the socket file and close does not remove it, which is the state a crash
    // leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
  }
  {
    // This server is never started, so the clean-up checked after the scope must not depend on
    // start.
    auto server = claim_instance(dir.path(), "app", {{"korvel"}, "/"});
    ASSERT_TRUE(server) << server.error();
    ASSERT_TRUE(*server);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "app.sock"));
  // Once the first instance has ended, the next launch is the first again.
  auto again = claim_instance(dir.path(), "app", {{"korvel"}, "/"});
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

TEST(SingleInstance, SimultaneousLaunchesElectOneInstance) {
  test::TempDir dir;
  constexpr int kLaunches = 8;
  std::mutex mutex;
  std::vector<std::unique_ptr<InstanceServer>> servers;
  Inbox inbox;
  std::vector<std::thread> threads;
  for (int i = 0; i < kLaunches; ++i)
    threads.emplace_back([&, i] {
      auto claim = claim_instance(dir.path(), "app", {{"korvel", fmt::format("{}.md", i)}, "/"});
      // A failed ASSERT returns from this lambda only; the other threads still run and are joined.
      ASSERT_TRUE(claim) << claim.error();
      if (*claim) {
        (*claim)->start(inbox.handler());
        std::lock_guard lock(mutex);
        servers.push_back(std::move(*claim));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(servers.size(), 1u);
  // The elected launch is not sent to itself, so 8 launches leave 7 for the inbox.
  EXPECT_TRUE(inbox.wait_for(kLaunches - 1));
}

// Another user may reach the socket (here the folder is opened up on purpose) but is refused
// by the peer check: nothing arrives.
TEST(SingleInstance, RefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir dir;
  auto server = claim_instance(dir.path(), "app", {{"korvel"}, "/"});
  ASSERT_TRUE(server && *server);
  Inbox inbox;
  (*server)->start(inbox.handler());
  ::chmod(dir.path().c_str(), 0777);
  ::chmod((*server)->socket_path().c_str(), 0777);

  // Frame and path are built before the fork: allocating in the child could hang on a lock that
  // another thread held at that moment.
  std::string frame = encode_launch({{"korvel", "/tmp/evil.md"}, "/"});
  std::string path = (*server)->socket_path().native();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(3);
    // The server may hang up before the frame is written; that is a refusal too.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
      ::_exit(0);
    // One byte back means the launch was accepted and gives exit code 5; end of stream or a read
    // error counts as refused. Codes 2 and 3 mean the child never got as far as sending.
    char ack = 0;
    ::_exit(::read(fd, &ack, 1) == 1 ? 5 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's launch was acknowledged";
  EXPECT_FALSE(inbox.wait_for(1, 500ms));

  // The same user still gets through afterwards.
  auto mine = claim_instance(dir.path(), "app", {{"korvel", "/tmp/mine.md"}, "/"});
  ASSERT_TRUE(mine);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches[0].argv[1], "/tmp/mine.md");
}

TEST(SingleInstance, FolderFallsBackToPrivateTmpFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because changing the environment may invalidate the pointer from getenv; afterwards
  // `saved` only tells whether the variable was set.
  std::string keep = saved ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  auto dir = instance_dir();
  // Restored before the first ASSERT, which could leave the test early.
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  ASSERT_TRUE(dir) << dir.error();
  struct stat st {};
  // lstat does not follow links, so a symlink to a folder would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace korvel::platform
