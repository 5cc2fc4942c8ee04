// The pieces of the tool servers' line protocol: the answer writer and the
// request line reader.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/jsonrpc.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/response_writer.hpp"

using namespace velto;

namespace {

TEST(ResponseWriter, DropsMessagesOnceClosed) {
  int fds[2];
  // With O_NONBLOCK the read below returns at once even from an empty pipe, so a lost message
  // shows as a mismatch instead of a hang.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  ResponseWriter w(fds[1]);
  send_response(w, rpc_result(1, json::object()));
  close_responses(w);
  send_response(w, rpc_result(2, json::object()));
  char buf[256];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

// Feeds `bytes` to a LineReader and collects its lines.
std::vector<std::string> read_lines(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The largest input is about 600 KB, more than a pipe holds by default, so it must be written
  // while the reader drains it. Closing the write end is what gives the reader its end of input.
  std::thread writer([&] {
    (void)!::write(fds[1], bytes.data(), bytes.size());
    ::close(fds[1]);
  });
  LineReader r(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  while (r.next(line)) lines.push_back(line);
  // The end has to last: another call after the first false returns false again.
  EXPECT_FALSE(r.next(line));
  writer.join();
  ::close(fds[0]);
  return lines;
}

TEST(LineReader, SplitsLinesAndStopsAtInvalidUtf8) {
  using V = std::vector<std::string>;
  EXPECT_EQ(read_lines("a\nb\r\n\nc"), (V{"a", "b", "", "c"}));
  // Just one \r goes with the \n, so "a\r\r\n" keeps its first one, and a last line without \n
  // keeps its own.
  EXPECT_EQ(read_lines("a\r\r\nb\r"), (V{"a\r", "b\r"}));
  EXPECT_EQ(read_lines(""), V{});
  // Invalid bytes end the whole stream, so "never" is not delivered although it is valid itself.
  EXPECT_EQ(read_lines("ñ\n\xff\nnever\n"), V{"ñ"});
  // These two bytes begin a three-byte character that the end of input cuts short, so the
  // unfinished line is dropped.
  EXPECT_EQ(read_lines("ok\n\xe2\x82"), V{"ok"});
  std::string big(300000, 'x');
  EXPECT_EQ(read_lines(big + "\n" + big), (V{big, big}));
}

}  // namespace
