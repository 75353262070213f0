#pragma once

// What keeps a server that outgrows the state's limits from being reconnected to, and its
// channels rejoined, without end: the same limit on two connections in a row stops the
// retries, and differing ones in quick succession back off further each time.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/state.hpp"

namespace quorvel::session {

// True for the failures by which the server outgrew what the state may hold.
bool is_state_limit(std::string_view failure);

// The count of ready connections in a row that ended within a minute for a state limit,
// after one more ready connection that lasted `lasted` ended with `failure`. One that
// lasted five minutes or more clears it.
std::uint32_t count_quick_limit_drops(std::uint32_t drops, std::chrono::nanoseconds lasted,
                                      std::string_view failure);

// The back-off after `drops` such connections in a row: the usual one for up to one,
// doubled for each further one, at most five minutes (never shorter than the usual one).
std::chrono::milliseconds storm_backoff(std::chrono::milliseconds usual, std::uint32_t drops);

// The number of the attempt that follows a failure of attempt `attempt` (0 is the first
// after Connect; above 2 the session goes offline). `previous` is how the established
// connection before this one ended (empty when none did); `lasted` is how long this one
// lasted. A connection that reached "ready" starts the retries again at 1, so that one that
// keeps reaching it is retried without end; but a send timeout within five minutes after
// one before it, as from a server that takes the connection and never reads, counts on
// like any failed attempt.
std::uint32_t next_attempt(std::uint32_t attempt, bool was_ready, std::chrono::nanoseconds lasted,
                           std::string_view previous, std::string_view failure);

// The one line that ends the retries when a connection ended with the same state limit as
// the connection before it (`previous`, empty when that one ended otherwise): reconnecting
// would only meet it again. It says what the network did and what the limit is. Empty when
// the retries go on.
std::string repeated_limit_text(std::string_view previous, std::string_view failure);

// The joined channels that a ready connection which ended with `failure` leaves out of the
// next attempt's rejoin list, in key order: after the member limit, those whose member list
// is full, since rejoining them would end the next connection the same way; otherwise none.
std::vector<std::string> channels_not_to_rejoin(const protocol::ViewMap& views,
                                                std::string_view failure);

// The Status line that tells the user why the channel is not joined again.
std::string not_rejoined_text(std::string_view channel);

}  // namespace quorvel::session
