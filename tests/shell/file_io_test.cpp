#include "shell/file_io.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quorvel::shell {
namespace {

using namespace std::chrono_literals;

// A write into a full pipe waits for the reader; a signal whose handler does not ask for the
// call to restart ends that wait with EINTR, or with a part written. Signals land all the while
// the reader drains the pipe slowly: every byte arrives, once and in order.
TEST(WriteAll, GoesOnThroughSignalsUntilEveryByteIsWritten) {
    struct sigaction interrupting {};
    interrupting.sa_handler = [](int) {};
    sigemptyset(&interrupting.sa_mask);
    interrupting.sa_flags = 0;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);

    std::string bytes(2 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    const pthread_t writer = ::pthread_self();
    std::atomic<bool> writing = true;
    std::string received;
    std::thread reader([&] {
        char buffer[16 * 1024];
        while (received.size() < bytes.size()) {
            // The first signal ends the wait of a write that has moved some bytes; the second
            // lands in the next one, still waiting for room with none moved.
            for (int k = 0; k < 2 && writing.load(); ++k) {
                ::pthread_kill(writer, SIGUSR1);
                std::this_thread::sleep_for(200us);
            }
            const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const auto written = write_all(pipe_ends[1], bytes);
    writing.store(false);
    ::close(pipe_ends[1]);  // the reader then ends, whatever was written
    reader.join();
    ::close(pipe_ends[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(written) << written.error();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace quorvel::shell
