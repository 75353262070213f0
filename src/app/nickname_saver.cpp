/*
 * Lets the session hand over confirmed nicknames without waiting for the disk. NicknamePacing
 * keeps only the latest nickname and spaces writes nickname_save_interval apart. A writer thread
 * owned by NicknameSaver takes due nicknames from the pacing and stores them through
 * app::save_last_nickname. The writer shares the pacing, the failure queue and the flags with
 * callers under mutex_. A failed background write is queued for take_failure and triggers the
 * on_failure callback; finish drains and stops the writer, after which each caller writes its own
 * nickname.
 */
#include "app/nickname_saver.hpp"

#include <cstdio>
#include <utility>

#include "protocol/name_checks.hpp"

namespace quorvel::app {

void NicknamePacing::offer(std::string nickname) {
    waiting_ = std::move(nickname);
}

std::optional<NicknamePacing::Instant> NicknamePacing::due_at() const {
    if (!waiting_) {
        return std::nullopt;
    }
    // Instant::min() makes a first nickname due at once; after a write at 10.0 s, a nickname
    // offered at 10.3 s is due at 11.0 s.
    return last_write_ ? *last_write_ + nickname_save_interval : Instant::min();
}

std::optional<std::string> NicknamePacing::take_due(Instant now) {
    const auto due = due_at();
    if (!due || now < *due) {
        return std::nullopt;
    }
    // The interval counts from when a nickname is taken, before its write even starts.
    last_write_ = now;
    return take_waiting();
}

std::optional<std::string> NicknamePacing::take_waiting() {
    return std::exchange(waiting_, std::nullopt);
}

// writer_ is declared last, so the thread starts only after the mutex, pacing and flags it reads
// have been constructed.
NicknameSaver::NicknameSaver(std::shared_ptr<SettingsStore> store)
    : store_(std::move(store)), writer_([this] { run(); }) {}

NicknameSaver::~NicknameSaver() {
    finish();
}

std::expected<void, std::string> NicknameSaver::save_last_nickname(std::string_view nickname) {
    if (auto valid = protocol::validate_nickname(nickname); !valid) {
        return valid;
    }
    if (const auto& refusal = store_->refusal()) {
        return std::unexpected(*refusal);
    }
    std::unique_lock lock(mutex_);
    // Once the writer has returned, nothing would take a waiting nickname, so the caller writes it
    // itself, outside the lock.
    if (writer_done_) {
        lock.unlock();
        return app::save_last_nickname(*store_, nickname);
    }
    pacing_.offer(std::string(nickname));
    wake_.notify_one();
    return {};
}

std::optional<std::string> NicknameSaver::take_failure() {
    std::lock_guard lock(mutex_);
    if (untold_.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(untold_.front().text);
    untold_.pop_front();
    return text;
}

void NicknameSaver::on_failure(std::function<void()> waiting) {
    std::lock_guard lock(mutex_);
    failure_waiting_ = std::move(waiting);
}

void NicknameSaver::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    // Two shutdowns may finish at once from two threads: one joins, the other waits for it.
    std::call_once(joined_, [this] { writer_.join(); });
    std::lock_guard lock(mutex_);
    for (const auto& [nickname, text] : untold_) {
        std::fprintf(stderr, "Quorvel could not save the nickname %s: %s\n", nickname.c_str(),
                     text.c_str());
    }
    std::fflush(stderr);
    untold_.clear();
}

void NicknameSaver::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        std::optional<std::string> nickname;
        if (finishing_) {
            nickname = pacing_.take_waiting();
            if (!nickname) {
                writer_done_ = true;
                return;
            }
        } else if (const auto due = pacing_.due_at(); !due) {
            wake_.wait(lock);
            continue;
        } else if (nickname = pacing_.take_due(std::chrono::steady_clock::now()); !nickname) {
            wake_.wait_until(lock, *due);
            continue;
        }
        lock.unlock();
        auto saved = app::save_last_nickname(*store_, *nickname);
        lock.lock();
        if (!saved) {
            untold_.push_back({std::move(*nickname), std::move(saved.error())});
            if (failure_waiting_) {
                // This runs on the writer thread with mutex_ held, so the callback must not call
                // back into this saver directly.
                failure_waiting_();
            }
        }
    }
}

}  // namespace quorvel::app
