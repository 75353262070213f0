/*
 * Drives handle_server_message with whole IRC sessions written as data. Each Scenario runs an
 * optional setup on a fresh state, passes its raw lines in order through parse_line and the
 * handler, then checks the resulting state with its expect function. Parameterised suites group
 * the sessions by area: registration and ISUPPORT, numeric replies, membership, modes and chat
 * with ignore and flood control. Every line carries the same flood instant t0 and wall time at, so
 * buckets never refill within a scenario. Small helpers turn views into comparable rows of
 * transcript lines, members and keys.
 */
#include "protocol/handler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "protocol/codec.hpp"
#include "protocol/state.hpp"

namespace quorvel::protocol {
namespace {

using std::chrono::seconds;

// Same fixed instant as the flood tests; it is feed's default, and no caller passes another.
const FloodInstant t0 = FloodInstant{} + std::chrono::hours(1);
// The wall-clock time that every line here is stamped with.
constexpr std::uint64_t at = 1'700'000'000'000;

// One IRC session as data: the raw server lines in order, fed through the
// codec and the handler into one state, and what the state shows afterwards.
struct Scenario {
    std::string name;
    std::vector<std::string> lines;
    // Called once all lines have run, including an expected failing last line.
    std::function<void(const ProtocolState&)> expect;
    // Runs on the fresh session state before any line, to seed ignore lists, counters or views.
    std::function<void(ProtocolState&)> setup = {};
    std::string error = {};  // what the last line must answer; empty for success
};

// Lets GoogleTest print a parameter by its scenario name in failure output.
std::ostream& operator<<(std::ostream& out, const Scenario& s) {
    return out << s.name;
}

// Every scenario starts here, with "me" as our nickname, so lines whose source is me count as our
// own.
ProtocolState session_state() {
    ProtocolState state = initial_state("irc.test:6697 (TLS)", t0);
    state.snapshot().nickname = "me";
    return state;
}

std::expected<void, std::string> feed(ProtocolState& state, const std::string& line,
                                      FloodInstant now = t0) {
    // Parsing first sends each scenario through the real codec; a parse failure is both reported
    // and returned as the error, so run sees a failed line.
    auto message = parse_line(line);
    EXPECT_TRUE(message.has_value()) << line;
    if (!message) {
        return std::unexpected(message.error());
    }
    return handle_server_message(state, *message, now, at);
}

// Only the last line may fail, and only when the scenario names an error, which must match
// exactly. An ASSERT on any unexpected outcome returns from run before expect is called.
void run(const Scenario& s) {
    ProtocolState state = session_state();
    if (s.setup) {
        s.setup(state);
    }
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
        const auto handled = feed(state, s.lines[i]);
        if (i + 1 == s.lines.size() && !s.error.empty()) {
            ASSERT_FALSE(handled.has_value()) << s.lines[i];
            EXPECT_EQ(handled.error(), s.error);
        } else {
            ASSERT_TRUE(handled.has_value()) << s.lines[i] << ": " << handled.error();
        }
    }
    s.expect(state);
}

const View* find_view(const ProtocolState& state, const std::string& key) {
    // The pointer refers into the snapshot's view map, so it is good only until the state changes;
    // nullptr means no view under that key.
    const auto it = state.snapshot().views.find(key);
    return it == state.snapshot().views.end() ? nullptr : &it->second;
}

// The transcript of the view under `key` as "sender|text|kind" rows.
std::vector<std::string> lines_of(const ProtocolState& state, const std::string& key) {
    // A missing view yields no rows, just like an empty transcript; tests that must tell the two
    // apart use find_view.
    std::vector<std::string> rows;
    if (const View* view = find_view(state, key)) {
        for (const Line& line : view->lines) {
            rows.push_back(line.sender + "|" + line.text + "|" + line.kind);
        }
    }
    return rows;
}

std::vector<std::string> members_of(const ProtocolState& state, const std::string& key) {
    const View* view = find_view(state, key);
    // Members compare as entries() returns them, prefix symbols included, as in "@alice"; a
    // missing view gives an empty list.
    return view ? view->members.entries() : std::vector<std::string>{};
}

std::vector<std::string> keys_of(const ProtocolState& state) {
    std::vector<std::string> keys;
    for (const auto& [key, view] : state.snapshot().views) {
        keys.push_back(key);
    }
    return keys;
}

using Rows = std::vector<std::string>;

// Each suite is a thin fixture whose one test runs a Scenario; INSTANTIATE_TEST_SUITE_P supplies
// the scenarios and names each test after Scenario::name.
class Registration : public testing::TestWithParam<Scenario> {};
TEST_P(Registration, Applies) {
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Handler, Registration,
    testing::Values(
        Scenario{
            .name = "WelcomeConfirmsTheGivenNicknameAndDropsItFromTheIgnoreList",
            .lines = {":srv 433 * me :Nickname is already in use", ":srv 001 Me2 :Welcome"},
            .expect =
                [](const ProtocolState& s) {
                    // The 001 target Me2 replaces the requested nickname, and the earlier 433
                    // leaves no error behind.
                    EXPECT_EQ(s.snapshot().nickname, "Me2");
                    EXPECT_EQ(s.snapshot().confirmed_nickname, "Me2");
                    EXPECT_EQ(s.snapshot().status, SessionStatus::ready);
                    EXPECT_FALSE(s.snapshot().error.has_value());
                    EXPECT_FALSE(s.snapshot().nickname_error.has_value());
                    // The ignore list loses the entry that folds to the confirmed nickname, me2,
                    // and keeps the rest.
                    EXPECT_EQ(s.snapshot().ignored, (Rows{"bob"}));
                    EXPECT_EQ(lines_of(s, "status").back(),
                              "Server|Connected and registered.|system");
                },
            .setup =
                [](ProtocolState& s) {
                    s.snapshot().ignored = {"me2", "bob"};
                },
        },
        Scenario{
            .name = "WelcomeWithoutParametersIsAGenericReply",
            .lines = {":srv 001"},
            .expect =
                [](const ProtocolState& s) {
                    // Without a target, 001 cannot confirm a nickname: status stays offline, and
                    // the line is recorded with the numeric as sender and a stock text.
                    EXPECT_EQ(s.snapshot().status, SessionStatus::offline);
                    EXPECT_EQ(s.snapshot().nickname, "me");
                    EXPECT_EQ(lines_of(s, "status"), (Rows{"001|Server reply received|system"}));
                },
        },
        Scenario{
            .name = "NicknameInUseKeepsAnUnrelatedError",
            .lines = {":srv 433 * me :in use", ":srv 433 * me :in use"},
            .expect =
                [](const ProtocolState& s) {
                    // A 433 sets nickname_error but leaves an error that was already set; each 433
                    // still writes its own status line.
                    EXPECT_EQ(s.snapshot().error, "earlier failure");
                    EXPECT_EQ(s.snapshot().nickname_error,
                              "Nickname is already in use. Choose another nickname.");
                    EXPECT_EQ(lines_of(s, "status").size(), 2u);
                },
            .setup = [](ProtocolState& s) { s.snapshot().error = "earlier failure"; },
        },
        Scenario{
            .name = "NicknameInUseTwiceKeepsTheNicknameText",
            .lines = {":srv 433 * me :in use", ":srv 433 * me :in use"},
            .expect =
                [](const ProtocolState& s) {
                    // With no earlier error, the 433 text fills error as well, and the second 433
                    // leaves the same text.
                    EXPECT_EQ(s.snapshot().error,
                              "Nickname is already in use. Choose another nickname.");
                    EXPECT_EQ(lines_of(s, "status").back(),
                              "Server|Nickname is already in use. Choose another nickname.|error");
                },
        },
        Scenario{
            .name = "IsupportUnderRfc1459FoldsBracketsAndCaret",
            .lines = {":srv 005 me CASEMAPPING=rfc1459 PREFIX=(ov)@+ CHANMODES=b,k,l,imnst "
                      "TOPICLEN=500 AWAYLEN=+200 :are supported by this server",
                      ":me!u@h JOIN #a[b]^", ":bob!u@h PRIVMSG #A{B}~ :same channel",
                      ":srv 353 me = #a[b]^ :@Op[1] +v"},
            .expect =
                [](const ProtocolState& s) {
                    // The 005 tokens set the mapping and prefix fields, and CHANMODES splits at
                    // commas into four groups.
                    EXPECT_EQ(s.case_mapping, "rfc1459");
                    EXPECT_EQ(s.snapshot().mapping, "rfc1459");
                    EXPECT_EQ(s.prefix_modes, "ov");
                    EXPECT_EQ(s.prefix_symbols, "@+");
                    EXPECT_EQ(s.snapshot().prefixes, "@+");
                    EXPECT_EQ(s.channel_modes, (Rows{"b", "k", "l", "imnst"}));
                    // TOPICLEN=500 is capped at 390, and AWAYLEN accepts a leading plus.
                    EXPECT_EQ(s.snapshot().topic_limit, 390u);
                    EXPECT_EQ(s.snapshot().away_limit, 200u);
                    // Under rfc1459, "#a[b]^" and "#A{B}~" both fold to "#a{b}~", so the JOIN and
                    // the PRIVMSG share one view, while members keep the spelling and prefix the
                    // server sent.
                    EXPECT_EQ(keys_of(s), (Rows{"#a{b}~", "status"}));
                    EXPECT_EQ(lines_of(s, "#a{b}~"),
                              (Rows{"me|joined|system", "bob|same channel|message"}));
                    EXPECT_EQ(members_of(s, "#a{b}~"), (Rows{"@Op[1]", "+v", "me"}));
                },
        },
        Scenario{
            .name = "IsupportUnderStrictRfc1459KeepsCaret",
            .lines = {":srv 005 me CASEMAPPING=strict-rfc1459 :are supported",
                      ":bob!u@h PRIVMSG #A[^ :one", ":bob!u@h PRIVMSG #a{~ :two"},
            .expect =
                [](const ProtocolState& s) {
                    // strict-rfc1459 folds [ to { but keeps ^ apart from ~, so the two targets
                    // open two views.
                    EXPECT_EQ(keys_of(s), (Rows{"#a{^", "#a{~", "status"}));
                },
        },
        Scenario{
            .name = "IsupportUnderAsciiFoldsOnlyLetters",
            .lines = {":srv 005 me CASEMAPPING=ascii :are supported", ":bob!u@h PRIVMSG #A[ :one",
                      ":bob!u@h PRIVMSG #a{ :two"},
            .expect =
                [](const ProtocolState& s) {
                    // ascii folds only A to Z, so [ and { stay distinct.
                    EXPECT_EQ(keys_of(s), (Rows{"#a[", "#a{", "status"}));
                },
        },
        Scenario{
            .name = "UnsupportedCaseMappingEndsAfterEarlierTokens",
            .lines = {":srv 005 me TOPICLEN=100 CASEMAPPING=ASCII AWAYLEN=50 :are supported"},
            .expect =
                [](const ProtocolState& s) {
                    // Tokens apply left to right until the unsupported upper-case ASCII value
                    // stops the line: TOPICLEN before it is kept, AWAYLEN after it is not, so
                    // away_limit stays at its initial 390.
                    EXPECT_EQ(s.snapshot().topic_limit, 100u);
                    EXPECT_EQ(s.snapshot().away_limit, 390u);
                },
            .error = "Unsupported server case mapping",
        },
        Scenario{
            .name = "MembersThatBecomeOneUnderNewRulesAreMerged",
            .lines = {":srv 005 me PREFIX=(v)+ :ok", ":me!u@h JOIN #chan",
                      ":srv 353 me = #chan :a[ a{ @x x", ":srv 005 me PREFIX=(ov)@+ :ok",
                      ":srv 005 me CASEMAPPING=rfc1459 :ok"},
            .expect =
                [](const ProtocolState& s) {
                    // Under PREFIX=(v)+, "@x" is a member separate from "x". Once @ becomes a
                    // prefix both read as x, and once rfc1459 applies "a[" and "a{" are one name,
                    // so each pair leaves a single entry.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"@x", "a[", "me"}));
                },
        },
        Scenario{
            .name = "MembersAreFoundUnderNewPrefixSymbols",
            .lines = {":srv 005 me PREFIX=(v)+ :ok", ":me!u@h JOIN #chan",
                      ":srv 353 me = #chan :+y z", ":srv 005 me PREFIX=(ohv)@%+ :ok",
                      ":y!u@h PART #chan", ":z!u@h NICK w"},
            .expect =
                [](const ProtocolState& s) {
                    // Members stored under the old symbols are still found: y's PART removes "+y",
                    // and z's NICK renames z to w.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"me", "w"}));
                },
        },
        Scenario{
            .name = "UnusablePrefixAndEmptyModeGroups",
            .lines = {":srv 005 me PREFIX=(ov@+ CHANMODES=,,, :ok"},
            .expect =
                [](const ProtocolState& s) {
                    // A PREFIX token without its closing parenthesis is dropped, and the initial
                    // qaohv modes and ~&@%+ symbols stay; CHANMODES=,,, gives four empty groups.
                    EXPECT_EQ(s.prefix_modes, "qaohv");
                    EXPECT_EQ(s.prefix_symbols, "~&@%+");
                    EXPECT_EQ(s.channel_modes, (Rows{"", "", "", ""}));
                },
        }),
    [](const auto& info) { return info.param.name; });

// Each value goes to both TOPICLEN and AWAYLEN from a starting limit of 300. Plain or plus-signed
// numbers are taken and capped at 390, even 2^64 - 1; empty, sign-only, negative, non-digit,
// space-led or overflowing values leave 300.
TEST(HandlerIsupport, LimitValues) {
    struct Case {
        std::string value;
        std::uint64_t limit;
    };
    const std::vector<Case> cases = {
        {"0", 0},     {"+42", 42},
        {"500", 390}, {"18446744073709551615", 390},
        {"", 300},    {"+", 300},
        {"-5", 300},  {"12a", 300},
        {" 12", 300}, {"18446744073709551616", 300},
    };
    for (const Case& c : cases) {
        ProtocolState state = session_state();
        state.snapshot().topic_limit = 300;
        state.snapshot().away_limit = 300;
        const std::string line = ":srv 005 me TOPICLEN=" + c.value + " AWAYLEN=" + c.value;
        auto message = parse_line(line);
        ASSERT_TRUE(message.has_value());
        // The parser splits at spaces, so the space-led value is put into the parameters by hand.
        if (c.value == " 12") {
            message->params = {"me", "TOPICLEN= 12", "AWAYLEN= 12"};
        }
        ASSERT_TRUE(handle_server_message(state, *message, t0, at).has_value());
        EXPECT_EQ(state.snapshot().topic_limit, c.limit) << c.value;
        EXPECT_EQ(state.snapshot().away_limit, c.limit) << c.value;
    }
}

class Replies : public testing::TestWithParam<Scenario> {};
TEST_P(Replies, Apply) {
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Handler, Replies,
    testing::Values(
        Scenario{
            .name = "ChannelListWithInvalidEntriesAndAReplacement",
            .lines = {":srv 321 me Channel :Users Name", ":srv 322 me #a 5 :topic a",
                      ":srv 322 me #b x1 :bad count", ":srv 322 me nohash 3 :bad name",
                      ":srv 322 me #A +7 :topic A2", ":srv 322 me #c 4294967296 :too many",
                      ":srv 322 me #d 2 :d",
                      // The count is checked first.
                      ":srv 322 me nohash x :both bad", ":srv 323 me :End of /LIST"},
            .expect =
                [](const ProtocolState& s) {
                    // #b fails its count, nohash its name, #c its count because 4294967296 is too
                    // large, and the last line fails both. "#A" folds to the listed "#a", so it
                    // replaces that entry in place, taking its spelling and count.
                    ASSERT_EQ(s.snapshot().directory.size(), 2u);
                    EXPECT_EQ(s.snapshot().directory[0].name, "#A");
                    EXPECT_EQ(s.snapshot().directory[0].members, 7u);
                    EXPECT_EQ(s.snapshot().directory[0].topic, "topic A2");
                    EXPECT_EQ(s.snapshot().directory[1].name, "#d");
                    // directory_index maps folded names to positions in directory.
                    EXPECT_EQ(s.directory_index.at("#a"), 0u);
                    EXPECT_EQ(s.directory_index.at("#d"), 1u);
                    EXPECT_EQ(s.snapshot().directory_error,
                              "Some invalid channel counts were omitted.");
                    // The 323 marks the list complete and clears listing; none of these replies
                    // writes to status.
                    EXPECT_TRUE(s.snapshot().directory_complete);
                    EXPECT_FALSE(s.snapshot().listing);
                    EXPECT_TRUE(lines_of(s, "status").empty());
                },
            .setup = [](ProtocolState& s) { s.snapshot().listing = true; },
        },
        Scenario{
            .name = "ListRepliesWhileNotListingAreGenericLines",
            .lines = {":srv 322 me #a 5 :the topic", ":srv 323 me :End"},
            .expect =
                [](const ProtocolState& s) {
                    // While listing is false, 322 and 323 fall through as generic replies: the
                    // numeric becomes the sender and the last parameter the text.
                    EXPECT_TRUE(s.snapshot().directory.empty());
                    EXPECT_FALSE(s.snapshot().directory_complete);
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"322|the topic|system", "323|End|system"}));
                },
        },
        Scenario{
            .name = "ListRefusalsNameTheListCommandInAnyCase",
            .lines = {":srv 421 me LiSt :Unknown command", ":srv 421 me FOO :Unknown command",
                      ":srv 263 me WHO :Try again"},
            .expect =
                [](const ProtocolState& s) {
                    // A 421 naming LIST in any case ends listing and copies the server text into
                    // directory_error. A 421 for another command is an error line, and a 263 for
                    // WHO a plain system line.
                    EXPECT_FALSE(s.snapshot().listing);
                    EXPECT_EQ(s.snapshot().directory_error, "Unknown command");
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"421|Channel list request was refused.|error",
                                    "421|Unknown command|error", "263|Try again|system"}));
                },
            .setup = [](ProtocolState& s) { s.snapshot().listing = true; },
        },
        Scenario{
            .name = "JoinRefusalsRecordTheLatestFailure",
            .lines = {":srv 471 me #full :Cannot join channel (+l)",
                      ":srv 474 me #banned :Cannot join channel (+b)",
                      ":srv 474 me nohash :Cannot join", ":srv 477 me #reg :Need registration"},
            .expect =
                [](const ProtocolState& s) {
                    // Each 471, 474 and 477 with a channel target bumps join_failure_counter and
                    // replaces join_failure. The nohash target is not counted, so the count is 3
                    // and #reg is stored.
                    ASSERT_TRUE(s.snapshot().join_failure.has_value());
                    EXPECT_EQ(s.snapshot().join_failure->sequence, 3u);
                    EXPECT_EQ(s.snapshot().join_failure->channel, "#reg");
                    EXPECT_EQ(s.snapshot().join_failure->message,
                              "The server denied this channel request. Check the channel name and "
                              "access requirements; see Status or contact a network operator for "
                              "help. Server response (477): Need registration");
                    EXPECT_EQ(s.join_failure_counter, 3u);
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"471|Cannot join channel (+l)|error",
                                    "474|Cannot join channel (+b)|error", "474|Cannot join|error",
                                    "477|Need registration|error"}));
                },
        },
        Scenario{
            .name = "BannedTextNamesTheBan",
            .lines = {":srv 474 me #banned :Cannot join channel (+b)"},
            .expect =
                [](const ProtocolState& s) {
                    // A 474 gets ban text ahead of the server response, where the other join
                    // refusals get generic text.
                    ASSERT_TRUE(s.snapshot().join_failure.has_value());
                    EXPECT_EQ(s.snapshot().join_failure->message,
                              "Access to this channel is banned. Contact a network operator if "
                              "you believe this is a mistake. Server response (474): Cannot join "
                              "channel (+b)");
                },
        },
        Scenario{
            .name = "RejectedTargetsWriteToAnOpenConversationOnly",
            .lines = {":bob!u@h PRIVMSG me :hi", ":srv 401 me bob :No such nick",
                      ":srv 401 me carol :No such nick", ":srv 477 me dave :Need registration",
                      ":srv 477 me dave", ":srv 401 me #chan :No such nick",
                      // A conversation whose name is no nickname gets no second line.
                      ":irc.srv NOTICE me :notice", ":srv 401 me irc.srv :No such nick"},
            .expect =
                [](const ProtocolState& s) {
                    // A 401 or 477 for a nickname puts the nickname before the status text, or
                    // alone when the reply has no text; #chan, being no nickname, gets the bare
                    // text.
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"401|bob: No such nick|error", "401|carol: No such nick|error",
                                    "477|dave: Need registration|error", "477|dave|error",
                                    "401|No such nick|error", "401|irc.srv: No such nick|error"}));
                    EXPECT_EQ(lines_of(s, "query:irc.srv"), (Rows{"irc.srv|notice|notice"}));
                    // Only bob has an open conversation, so only it gets the explanatory line;
                    // carol and dave get no view.
                    EXPECT_EQ(
                        lines_of(s, "query:bob"),
                        (Rows{"bob|hi|message",
                              "Server|Request for bob was rejected: No such nick (401). Check the "
                              "nickname or choose another conversation if the recipient does not "
                              "accept guest messages. This reply identifies a nickname, not a "
                              "specific message; delivery is not confirmed.|error"}));
                    EXPECT_EQ(keys_of(s), (Rows{"query:bob", "query:irc.srv", "status"}));
                },
        },
        Scenario{
            .name = "ChannelActionRefusalsAndTopicChangesShareTheSequence",
            .lines = {":srv 482 me #chan :You're not channel operator",
                      ":bob!u@h TOPIC #chan :new topic", ":srv 442 me #chan :Not on channel"},
            .expect =
                [](const ProtocolState& s) {
                    // The 482, the TOPIC change and the 442 each take the next topic_result
                    // sequence, so the last, the 442, is stored with no topic and its error text.
                    ASSERT_TRUE(s.snapshot().topic_result.has_value());
                    EXPECT_EQ(s.snapshot().topic_result->sequence, 3u);
                    EXPECT_EQ(s.snapshot().topic_result->channel, "#chan");
                    EXPECT_FALSE(s.snapshot().topic_result->topic.has_value());
                    EXPECT_EQ(s.snapshot().topic_result->error,
                              "The server denied this channel action (442): Not on channel. No "
                              "operator privileges were requested or granted.");
                    // All three write into #chan, with the TOPIC change in the middle.
                    EXPECT_EQ(lines_of(s, "#chan").size(), 3u);
                    EXPECT_EQ(lines_of(s, "#chan")[1], "bob|Topic changed: new topic|system");
                },
        },
        Scenario{
            .name = "TopicReplies",
            .lines = {":srv 332 me #chan :the topic", ":srv 332 me #other :x",
                      ":srv 331 me #other :No topic is set"},
            .expect =
                [](const ProtocolState& s) {
                    // 332 sets a topic and 331 clears it; both create the view, but neither joins
                    // it.
                    EXPECT_EQ(find_view(s, "#chan")->topic, "the topic");
                    EXPECT_EQ(find_view(s, "#other")->topic, "");
                    EXPECT_FALSE(find_view(s, "#chan")->joined);
                },
        },
        Scenario{
            .name = "OwnAwayRepliesWriteOnlyOnChange",
            .lines = {":srv 305 me :You are no longer away", ":srv 305 me :again",
                      ":srv 306 me :You are away", ":srv 306 bob :not me"},
            .expect =
                [](const ProtocolState& s) {
                    // The first 305 writes a line and its repeat writes none. 306 turns away on,
                    // and a 306 aimed at another nickname is a generic line.
                    EXPECT_EQ(s.snapshot().away, true);
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"Server|Available status confirmed.|system",
                                    "Server|Away status confirmed.|system", "306|not me|system"}));
                },
        },
        Scenario{
            .name = "AwayRepliesAndWhoFlags",
            .lines = {":srv 301 me bob :gone fishing", ":srv 301 me bob :gone fishing",
                      ":srv 352 me #c u h srv carol G :0 Carol",
                      ":srv 352 me #c u h srv dave H :0 D", ":srv 352 me #c u h srv erin * :0 E",
                      ":srv 301 me 1bad :x"},
            .expect =
                [](const ProtocolState& s) {
                    // A 301 opens a conversation with that nickname, and the repeated identical
                    // 301 adds nothing.
                    EXPECT_EQ(lines_of(s, "query:bob"),
                              (Rows{"Server|bob is away: gone fishing|system"}));
                    // WHO flag G records away and H records present. A flag of * records nothing,
                    // and a 301 for the invalid nickname 1bad becomes a generic status line.
                    EXPECT_EQ(s.snapshot().away_nicks.size(), 3u);
                    EXPECT_TRUE(s.snapshot().away_nicks.at("bob"));
                    EXPECT_TRUE(s.snapshot().away_nicks.at("carol"));
                    EXPECT_FALSE(s.snapshot().away_nicks.at("dave"));
                    EXPECT_EQ(lines_of(s, "status"), (Rows{"301|x|system"}));
                },
        },
        Scenario{
            .name = "FullAwayMapRecordsNothingNew",
            .lines = {":srv 352 me #c u h srv n0 G :0 x", ":srv 301 me newbie :away"},
            .expect =
                [](const ProtocolState& s) {
                    // With away_nicks at 4096 entries, neither the G flag for the existing n0 nor
                    // newbie's 301 is recorded, though the 301 still writes its line.
                    EXPECT_EQ(s.snapshot().away_nicks.size(), 4096u);
                    EXPECT_FALSE(s.snapshot().away_nicks.at("n0"));
                    EXPECT_FALSE(s.snapshot().away_nicks.contains("newbie"));
                    EXPECT_EQ(lines_of(s, "query:newbie").size(), 1u);
                },
            .setup =
                [](ProtocolState& s) {
                    // Fills away_nicks to 4096 entries, every one marked present.
                    for (int i = 0; i < 4096; ++i) {
                        s.snapshot().away_nicks["n" + std::to_string(i)] = false;
                    }
                },
        },
        Scenario{
            .name = "OverlongLineAndUnknownReplies",
            .lines = {":srv 417 me :Input line was too long", ":srv 417", ":srv 999 me :odd",
                      ":srv 599 me :odder", ":srv PONG srv :token", ":srv 0001 :four digits"},
            .expect =
                [](const ProtocolState& s) {
                    // A 417 with no text falls back to "Line too long". error keeps the first 300
                    // bytes of the latest text, while the status line keeps the whole text.
                    const std::string text =
                        "The server rejected an overlong request. Shorten the text and try again. "
                        "Server response (417): Line too long. This response does not identify a "
                        "recipient or message.";
                    EXPECT_EQ(s.snapshot().error, text.substr(0, 300));
                    // 999 and the four-digit 0001 are system lines, 599 is an error line, and PONG
                    // writes nothing.
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"Local|The server rejected an overlong request. Shorten the "
                                    "text and try again. Server response (417): Input line was "
                                    "too long. This response does not identify a recipient or "
                                    "message.|error",
                                    "Local|" + text + "|error", "999|odd|system", "599|odder|error",
                                    "0001|four digits|system"}));
                },
        }),
    [](const auto& info) { return info.param.name; });

// Past 1000 entries, new channels are dropped and directory_truncated is set, yet a listed name
// still replaces its entry in place.
TEST(HandlerChannelList, KeepsAThousandEntriesAndStillReplacesListedOnes) {
    ProtocolState state = session_state();
    state.snapshot().listing = true;
    ASSERT_TRUE(feed(state, ":srv 321 me Channel :Users Name"));
    for (int i = 0; i < 1001; ++i) {
        ASSERT_TRUE(feed(state, ":srv 322 me #c" + std::to_string(i) + " 1 :t"));
    }
    EXPECT_EQ(state.snapshot().directory.size(), 1000u);
    EXPECT_TRUE(state.snapshot().directory_truncated);
    // #C5 folds to the listed #c5 at index 5.
    ASSERT_TRUE(feed(state, ":srv 322 me #C5 9 :replaced"));
    EXPECT_EQ(state.snapshot().directory[5].name, "#C5");
    EXPECT_EQ(state.snapshot().directory[5].members, 9u);
    EXPECT_EQ(state.directory_index.size(), 1000u);

    // A new 321 starts the list again.
    ASSERT_TRUE(feed(state, ":srv 321 me Channel :Users Name"));
    EXPECT_TRUE(state.snapshot().directory.empty());
    EXPECT_FALSE(state.snapshot().directory_truncated);
    EXPECT_TRUE(state.snapshot().listing);
}

class Membership : public testing::TestWithParam<Scenario> {};
TEST_P(Membership, Applies) {
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Handler, Membership,
    testing::Values(
        Scenario{
            .name = "NamesBurstWithAUserPartingInTheMiddle",
            .lines = {":me!user@host JOIN #chan", ":srv 353 me = #chan :@alice +bob",
                      ":bob!u@h PART #chan :bye", ":srv 353 me = #chan :carol bob",
                      ":srv 366 me #chan :End of /NAMES list.", ":bob!u@h JOIN #chan"},
            .expect =
                [](const ProtocolState& s) {
                    // bob left during the NAMES burst, so the second 353 listing him is ignored,
                    // and only his later JOIN brings him back.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"@alice", "bob", "carol", "me"}));
                    EXPECT_TRUE(find_view(s, "#chan")->joined);
                    // The 366 ends the burst and empties names_pending and names_departed; our own
                    // JOIN recorded its full source as message_prefix.
                    EXPECT_TRUE(s.names_pending.empty());
                    EXPECT_TRUE(s.names_departed.empty());
                    EXPECT_EQ(s.snapshot().message_prefix, "me!user@host");
                    EXPECT_EQ(lines_of(s, "#chan"),
                              (Rows{"me|joined|system", "bob|left|system", "bob|joined|system"}));
                },
        },
        Scenario{
            .name = "RejoinWhileNamesArePendingKeepsTheMember",
            .lines = {":me!u@h JOIN #chan", ":srv 353 me = #chan :bob", ":bob!u@h PART #chan",
                      ":bob!u@h JOIN #chan", ":srv 353 me = #chan :carol",
                      ":srv 366 me #chan :End"},
            .expect =
                [](const ProtocolState& s) {
                    // bob's JOIN during the burst cancels his PART, so he stays even though the
                    // later 353 lists only carol.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"bob", "carol", "me"}));
                },
        },
        Scenario{
            .name = "OwnRejoinForgetsTheDeparturesOfTheLastNamesList",
            .lines = {":me!u@h JOIN #chan", ":srv 353 me = #chan :bob", ":bob!u@h PART #chan",
                      ":me!u@h PART #chan", ":me!u@h JOIN #chan", ":srv 353 me = #chan :bob",
                      ":srv 366 me #chan :End"},
            .expect =
                [](const ProtocolState& s) {
                    // Our own PART and JOIN start a new burst that forgets bob's departure, so the
                    // new 353 adds him.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"bob", "me"}));
                },
        },
        Scenario{
            .name = "NickOntoANameThatLeftDuringNamesKeepsTheMember",
            .lines = {":me!u@h JOIN #chan", ":srv 353 me = #chan :bob robert",
                      ":robert!u@h PART #chan", ":bob!u@h NICK robert",
                      ":srv 353 me = #chan :robert", ":srv 366 me #chan :End"},
            .expect =
                [](const ProtocolState& s) {
                    // The NICK brings a new robert in after the old robert's PART, so the later
                    // 353 naming robert keeps him.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"me", "robert"}));
                },
        },
        Scenario{
            // Keys of every view kind share one map: none of these names is a
            // channel, so none may reach a channel branch.
            .name = "ChannelBranchesLeaveOtherViewsAlone",
            .lines = {":bob!u@h PRIVMSG me :hi", ":me!u@h JOIN query:bob", ":me!u@h JOIN Status",
                      ":me!u@h JOIN bob", ":me!u@h JOIN #", ":srv 353 me = Status :alice carol",
                      ":srv 353 me = query:bob :alice", ":srv 332 me query:bob :a topic",
                      ":srv 331 me Status :No topic is set", ":srv 366 me query:bob :End",
                      ":me!u@h PART query:bob", ":op!u@h KICK Status me"},
            .expect =
                [](const ProtocolState& s) {
                    // None of the JOIN, 353, 332, 331, 366, PART or KICK lines for non-channel
                    // targets opens, joins or changes a view; the numerics become generic status
                    // lines instead.
                    EXPECT_EQ(keys_of(s), (Rows{"query:bob", "status"}));
                    for (const char* key : {"query:bob", "status"}) {
                        const View* view = find_view(s, key);
                        EXPECT_FALSE(view->joined) << key;
                        EXPECT_TRUE(view->members.empty()) << key;
                        EXPECT_EQ(view->topic, "") << key;
                    }
                    EXPECT_EQ(find_view(s, "query:bob")->kind, ViewKind::query);
                    EXPECT_EQ(lines_of(s, "query:bob"), (Rows{"bob|hi|message"}));
                    EXPECT_EQ(
                        lines_of(s, "status"),
                        (Rows{"353|alice carol|system", "353|alice|system", "332|a topic|system",
                              "331|No topic is set|system", "366|End|system"}));
                    EXPECT_TRUE(s.names_pending.empty());
                    // No JOIN applied, so no source was recorded.
                    EXPECT_FALSE(s.snapshot().message_prefix.has_value());
                },
        },
        Scenario{
            // A nickname that begins with a prefix symbol would be stored as a
            // member of another name, one that its own PART never removes.
            .name = "NicknamesThatReadAsPrefixedMembersAreIgnored",
            .lines = {":me!u@h JOIN #chan", ":+x!u@h JOIN #chan", ":@y!u@h JOIN #chan",
                      ":bob!u@h JOIN #chan", ":bob!u@h NICK %bob", ":+x!u@h PART #chan",
                      ":%bob!u@h PART #chan"},
            .expect =
                [](const ProtocolState& s) {
                    // JOINs from +x and @y add no member and no line, and bob's NICK to %bob
                    // leaves the bob entry as it was. The PARTs of +x and %bob write lines but
                    // remove nothing.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"bob", "me"}));
                    EXPECT_EQ(lines_of(s, "#chan"), (Rows{"me|joined|system", "bob|joined|system",
                                                          "+x|left|system", "%bob|left|system"}));
                },
        },
        Scenario{
            .name = "OwnSourceNeedsUserAndHost",
            .lines = {":me!user JOIN #a", ":me JOIN #b"},
            .expect =
                [](const ProtocolState& s) {
                    // A source without both user and host is not recorded as message_prefix,
                    // though its JOINs still apply.
                    EXPECT_FALSE(s.snapshot().message_prefix.has_value());
                    EXPECT_TRUE(find_view(s, "#a")->joined);
                    EXPECT_TRUE(find_view(s, "#b")->joined);
                },
        },
        Scenario{
            .name = "OwnJoinOfAnExistingViewStartsItAfresh",
            .lines = {":srv 332 me #chan :old topic", ":srv 353 me = #chan :ghost",
                      ":me!u@h JOIN #Chan"},
            .expect =
                [](const ProtocolState& s) {
                    // The view made by earlier replies keeps its name but is reset by our JOIN:
                    // the topic is cleared and we are the only member.
                    const View* view = find_view(s, "#chan");
                    ASSERT_NE(view, nullptr);
                    EXPECT_EQ(view->name, "#chan");
                    EXPECT_TRUE(view->joined);
                    EXPECT_EQ(view->topic, "");
                    EXPECT_EQ(view->members.entries(), (Rows{"me"}));
                },
        },
        Scenario{
            .name = "NickOfAnOperatorKeepsThePrefixAndTheMemberOrder",
            .lines = {":me!u@h JOIN #chan", ":srv 353 me = #chan :@alice +bob +carl",
                      ":srv 366 me #chan :End", ":alice!u@h NICK zed", ":bob!u@h NICK dan"},
            .expect =
                [](const ProtocolState& s) {
                    // A NICK keeps the member's prefix symbol.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"@zed", "+carl", "+dan", "me"}));
                },
        },
        Scenario{
            .name = "NickOfAQueryPeerOntoAnExistingConversation",
            .lines = {":bob!u@h PRIVMSG me :from bob", ":robert!u@h PRIVMSG me :from robert",
                      ":srv 301 me bob :away", ":bob!u@h NICK robert"},
            .expect =
                [](const ProtocolState& s) {
                    // bob's conversation moves to query:robert with its id and lines, and robert's
                    // own conversation is kept as an archive view keyed by its id. Ids count up as
                    // views open, so bob's is view-2 and robert's view-3.
                    const View* moved = find_view(s, "query:robert");
                    ASSERT_NE(moved, nullptr);
                    EXPECT_EQ(moved->name, "robert");
                    EXPECT_EQ(moved->id, "view-2");
                    EXPECT_EQ(lines_of(s, "query:robert"),
                              (Rows{"bob|from bob|message", "Server|bob is away: away|system"}));
                    const View* archived = find_view(s, "archive:view-3");
                    ASSERT_NE(archived, nullptr);
                    EXPECT_EQ(archived->kind, ViewKind::archive);
                    EXPECT_EQ(lines_of(s, "archive:view-3"), (Rows{"robert|from robert|message"}));
                    EXPECT_EQ(find_view(s, "query:bob"), nullptr);
                    // bob's away state moves to robert.
                    EXPECT_TRUE(s.snapshot().away_nicks.at("robert"));
                    EXPECT_FALSE(s.snapshot().away_nicks.contains("bob"));
                },
        },
        Scenario{
            .name = "NickThatOnlyChangesCaseRenamesTheConversation",
            .lines = {":bob!u@h PRIVMSG me :hi", ":bob!u@h NICK Bob"},
            .expect =
                [](const ProtocolState& s) {
                    // A change of case only keeps the folded key and updates the shown name.
                    EXPECT_EQ(keys_of(s), (Rows{"query:bob", "status"}));
                    EXPECT_EQ(find_view(s, "query:bob")->name, "Bob");
                    EXPECT_EQ(find_view(s, "query:bob")->kind, ViewKind::query);
                },
        },
        Scenario{
            .name = "OwnNickMovesTheSourceAndCleansTheIgnoreList",
            .lines = {":me!user@host JOIN #chan", ":me!user@host NICK Me2"},
            .expect =
                [](const ProtocolState& s) {
                    // Our NICK updates the nickname, the nick part of message_prefix and our
                    // member entry. The ignore list drops the entry folding to Me2 and the later
                    // duplicate BOB, keeping the first bob.
                    EXPECT_EQ(s.snapshot().nickname, "Me2");
                    EXPECT_EQ(s.snapshot().confirmed_nickname, "Me2");
                    EXPECT_EQ(s.snapshot().message_prefix, "Me2!user@host");
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"Me2"}));
                    EXPECT_EQ(s.snapshot().ignored, (Rows{"bob"}));
                },
            .setup =
                [](ProtocolState& s) {
                    s.snapshot().ignored = {"me2", "bob", "BOB"};
                },
        },
        Scenario{
            .name = "IgnoredNicknameFollowsItsOwnerToTheNewName",
            .lines = {":bob!u@h NICK robert", ":robert!u@h PRIVMSG me :still ignored"},
            .expect =
                [](const ProtocolState& s) {
                    // The ignored entry is matched by folded name and rewritten to the new
                    // nickname, so robert's message counts as ignored.
                    EXPECT_EQ(s.snapshot().ignored, (Rows{"robert"}));
                    EXPECT_EQ(s.snapshot().ignored_messages, 1u);
                },
            .setup = [](ProtocolState& s) { s.snapshot().ignored = {"Bob"}; },
        },
        Scenario{
            .name = "PartKickAndQuit",
            .lines = {":me!u@h JOIN #a", ":me!u@h JOIN #b", ":srv 353 me = #a :bob carol",
                      ":srv 353 me = #b :bob", ":srv 366 me #a :End", ":srv 366 me #b :End",
                      ":bob!u@h AWAY :lunch", ":op!u@h KICK #a carol :out", ":bob!u@h QUIT :bye",
                      ":me!u@h PART #b", ":op!u@h KICK #a me :you too"},
            .expect =
                [](const ProtocolState& s) {
                    // bob's QUIT drops his away entry and writes no channel line. A KICK of
                    // another member or of us writes "removed a member", and our PART or KICK
                    // clears joined and the members.
                    EXPECT_FALSE(s.snapshot().away_nicks.contains("bob"));
                    const View* a = find_view(s, "#a");
                    const View* b = find_view(s, "#b");
                    ASSERT_TRUE(a && b);
                    EXPECT_FALSE(a->joined);
                    EXPECT_TRUE(a->members.empty());
                    EXPECT_FALSE(b->joined);
                    EXPECT_TRUE(b->members.empty());
                    EXPECT_EQ(lines_of(s, "#a"),
                              (Rows{"me|joined|system", "op|removed a member|system",
                                    "op|removed a member|system"}));
                    EXPECT_EQ(lines_of(s, "#b"), (Rows{"me|joined|system", "me|left|system"}));
                },
        },
        Scenario{
            .name = "OwnPartOfAConversationBeingClosedRemovesIt",
            .lines = {":me!u@h JOIN #a", ":me!u@h JOIN #b", ":me!u@h PART #a"},
            .expect =
                [](const ProtocolState& s) {
                    // Parting #a, which is pending close, removes its view; #b, also pending,
                    // stays because it was not parted.
                    EXPECT_EQ(keys_of(s), (Rows{"#b", "status"}));
                },
            .setup =
                [](ProtocolState& s) {
                    // Ids count up as views open, so #a and #b become view-2 and view-3.
                    s.pending_close.insert("view-2");
                    s.pending_close.insert("view-3");
                },
        },
        Scenario{
            .name = "AwayNotifications",
            .lines = {":bob!u@h AWAY :gone", ":carol!u@h AWAY :gone", ":carol!u@h AWAY",
                      ":1bad!u@h AWAY :x", ":irc.srv AWAY :x", ":dave!u@h AWAY :gone",
                      // In no channel, a QUIT still forgets the away state.
                      ":dave!u@h QUIT :bye"},
            .expect =
                [](const ProtocolState& s) {
                    // AWAY with text marks a nickname away, and AWAY without text clears it. The
                    // invalid 1bad and the server source irc.srv are ignored, and dave's QUIT
                    // drops his entry.
                    EXPECT_EQ(s.snapshot().away_nicks.size(), 2u);
                    EXPECT_TRUE(s.snapshot().away_nicks.at("bob"));
                    EXPECT_FALSE(s.snapshot().away_nicks.at("carol"));
                },
        },
        Scenario{
            .name = "TopicChangesAndRefusedTopicTargets",
            .lines = {":bob!u@h TOPIC #chan :first", ":carol!u@h TOPIC #chan :first",
                      ":bob!u@h TOPIC # :lonely"},
            .expect =
                [](const ProtocolState& s) {
                    // A TOPIC equal to the current one writes no line but still takes a sequence,
                    // so carol's is 2; the refused lone "#" target takes none.
                    EXPECT_EQ(find_view(s, "#chan")->topic, "first");
                    EXPECT_EQ(s.snapshot().topic_result->sequence, 2u);
                    EXPECT_EQ(s.snapshot().topic_result->topic, "first");
                    EXPECT_EQ(lines_of(s, "#chan"), (Rows{"bob|Topic changed: first|system"}));
                },
            .error = "Use a channel name such as #fishing",
        },
        Scenario{
            .name = "TopicForAnInvalidTarget",
            .lines = {":bob!u@h TOPIC a,b :x"},
            .expect = [](const ProtocolState& s) { EXPECT_EQ(s.snapshot().views.size(), 1u); },
            .error = "Invalid target or nickname",
        },
        Scenario{
            .name = "ErrorClosesWhateverItSays",
            .lines = {"ERROR :Closing link: (me@h) [Killed]"},
            .expect =
                [](const ProtocolState& s) {
                    // ERROR's own text is replaced by a fixed message in both error and status.
                    EXPECT_EQ(s.snapshot().error, "Server closed the connection");
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{"Local|Server closed the connection|error"}));
                },
        },
        Scenario{
            .name = "ViewLimitEndsTheConnection",
            .lines = {":me!u@h JOIN #one-too-many"},
            .expect = [](const ProtocolState& s) { EXPECT_EQ(s.snapshot().views.size(), 32u); },
            .setup =
                [](ProtocolState& s) {
                    // Status plus 31 channels makes 32 views, so the next JOIN cannot open its
                    // view and the handler answers with an error.
                    for (int i = 0; i < 31; ++i) {
                        ASSERT_TRUE(open_view(s, "#c" + std::to_string(i), ViewKind::channel));
                    }
                },
            .error = "Conversation limit reached (32)",
        }),
    [](const auto& info) { return info.param.name; });

class Modes : public testing::TestWithParam<Scenario> {};
TEST_P(Modes, Apply) {
    run(GetParam());
}

// Our channel with a and b voiced and c plain, its NAMES burst already ended.
const std::vector<std::string> mode_channel = {":me!u@h JOIN #chan", ":srv 353 me = #chan :+a +b c",
                                               ":srv 366 me #chan :End"};

// Puts the mode_channel lines first, so each mode scenario starts from that channel.
std::vector<std::string> with_mode_channel(std::vector<std::string> lines) {
    lines.insert(lines.begin(), mode_channel.begin(), mode_channel.end());
    return lines;
}

// `count` characters of two bytes each from U+0400 + `from` on.
std::string two_byte_chars(char32_t from, int count) {
    std::string text;
    for (char32_t c = 0x400 + from; c < 0x400 + from + static_cast<char32_t>(count); ++c) {
        // Two-byte UTF-8: 110 followed by the top five bits, then 10 followed by the low six.
        // Every code point built here stays below U+0800, where that form suffices.
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// 300 mode letters and symbols before o and v, and a group A letter outside ASCII.
const std::string long_modes = two_byte_chars(0, 300);        // U+0400 on
// long_symbols start at U+0500. first_symbol and second_symbol are its first two and pair with the
// first two mode letters, U+0400 and second_mode U+0401; list_mode is U+0600.
const std::string long_symbols = two_byte_chars(0x100, 300);  // U+0500 on
const std::string first_symbol = two_byte_chars(0x100, 1);
const std::string second_symbol = two_byte_chars(0x101, 1);
const std::string second_mode = two_byte_chars(1, 1);
const std::string list_mode = two_byte_chars(0x200, 1);

INSTANTIATE_TEST_SUITE_P(
    Handler, Modes,
    testing::Values(
        Scenario{
            .name = "GivesAndTakesPrefixesInPlace",
            .lines = with_mode_channel({":op!u@h MODE #chan +o-v a b"}),
            .expect =
                [](const ProtocolState& s) {
                    // +o puts '@' before a's '+', -v takes b's '+', and the line's sender is
                    // Server.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"@+a", "b", "c", "me"}));
                    EXPECT_EQ(lines_of(s, "#chan").back(), "Server|Channel modes updated|system");
                },
        },
        Scenario{
            .name = "MissingParameterIsIgnored",
            .lines = with_mode_channel({":op!u@h MODE #chan +ov c"}),
            .expect =
                [](const ProtocolState& s) {
                    // o consumes c, and v finds no parameter left, so only c changes.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"+a", "+b", "@c", "me"}));
                },
        },
        Scenario{
            .name = "ParameterRulesOfTheModeGroups",
            // +l takes 10, -l takes nothing, -k takes the key, +b the mask, +o gives c '@'.
            .lines = with_mode_channel({":op!u@h MODE #chan +l-lk+bo 10 key m!*@* c",
                                        ":op!u@h MODE #chan +imnst-o", ":op!u@h MODE me +i"}),
            .expect =
                [](const ProtocolState& s) {
                    // No 005 is sent, so the initial mode groups apply. A -o with no parameter
                    // changes nothing yet still writes a line, and MODE on our own nickname writes
                    // nothing and opens no conversation.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"+a", "+b", "@c", "me"}));
                    EXPECT_EQ(lines_of(s, "#chan").size(), 3u);
                    EXPECT_FALSE(s.snapshot().views.contains("query:me"));
                },
        },
        Scenario{
            // Ranks are byte offsets in the symbols, modes pair with symbols by their
            // positions counted in characters, however long and whatever characters.
            .name = "LongServerValuesOutsideAsciiReadAsAnyOther",
            .lines = {":srv 005 me PREFIX=(" + long_modes + "ov)" + long_symbols +
                          "@+ CHANMODES=" + list_mode + "b,k,l,imnst :ok",
                      ":me!u@h JOIN #chan", ":srv 353 me = #chan :" + first_symbol + "x y z",
                      ":op!u@h MODE #chan +" + list_mode + "o" + second_mode + " mask!*@* y z",
                      ":op!u@h MODE #chan -v+v y y", ":w!u@h JOIN #chan", ":x!u@h PART #chan"},
            .expect =
                [](const ProtocolState& s) {
                    // 'o' is character 300 of the modes, while '@' starts at byte 600 of the
                    // symbols. The group A letter takes the mask, o gives y '@', second_mode gives
                    // z second_symbol, -v+v leaves y with '@+', and x's PART finds x under its
                    // two-byte symbol.
                    EXPECT_EQ(members_of(s, "#chan"),
                              (Rows{second_symbol + "z", "@+y", "me", "w"}));
                },
        },
        Scenario{
            .name = "ModeWithoutASymbolUsesTheOperatorSymbol",
            .lines = {":srv 005 me PREFIX=(ohv)@+ :ok", ":me!u@h JOIN #chan",
                      ":srv 353 me = #chan :x", ":op!u@h MODE #chan +v x"},
            .expect =
                [](const ProtocolState& s) {
                    // v is the third mode but only two symbols follow, so it falls back to '@'.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"me", "@x"}));
                },
        },
        Scenario{
            // Without '@' among the symbols an '@' prefix would make x another
            // member, one that x's PART would leave behind.
            .name = "ModeWithoutAnyUsableSymbolLeavesTheMember",
            .lines = {":srv 005 me PREFIX=(qov)~+ :ok", ":me!u@h JOIN #chan",
                      ":srv 353 me = #chan :x", ":op!u@h MODE #chan +v x", ":x!u@h JOIN #chan",
                      ":op!u@h MODE #chan +v x"},
            .expect =
                [](const ProtocolState& s) {
                    // With '@' absent too, +v changes nothing, and x's second JOIN leaves one
                    // entry.
                    EXPECT_EQ(members_of(s, "#chan"), (Rows{"me", "x"}));
                },
        }),
    [](const auto& info) { return info.param.name; });

// Expands each (count, line) run in order, so a scenario can send one line many times.
std::vector<std::string> repeated(std::initializer_list<std::pair<std::size_t, std::string>> runs) {
    std::vector<std::string> lines;
    for (const auto& [count, line] : runs) {
        lines.insert(lines.end(), count, line);
    }
    return lines;
}

class Chat : public testing::TestWithParam<Scenario> {};
TEST_P(Chat, Applies) {
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Handler, Chat,
    testing::Values(
        Scenario{
            .name = "TargetsOfMessagesAndNotices",
            .lines = {":bob!u@h PRIVMSG Me :hello", ":irc.srv NOTICE me :server notice",
                      ":irc.srv NOTICE * :*** Looking up your hostname",
                      ":me!u@h PRIVMSG bob :echoed", ":me!u@h PRIVMSG #chan :to the channel",
                      ":carol!u@h NOTICE #chan :\x01"
                      "ACTION waves\x01"},
            .expect =
                [](const ProtocolState& s) {
                    // A PRIVMSG to our nickname in another case opens a conversation with its
                    // sender, and our own echo goes to the conversation with its target.
                    EXPECT_EQ(lines_of(s, "query:bob"),
                              (Rows{"bob|hello|message", "me|echoed|message"}));
                    // A notice from a server source goes to a conversation named after it, one to
                    // the * target goes to query:*, and CTCP bytes stay in the text.
                    EXPECT_EQ(lines_of(s, "query:irc.srv"), (Rows{"irc.srv|server notice|notice"}));
                    EXPECT_EQ(lines_of(s, "query:*"),
                              (Rows{"irc.srv|*** Looking up your hostname|notice"}));
                    EXPECT_EQ(lines_of(s, "#chan"), (Rows{"me|to the channel|message",
                                                          "carol|\x01"
                                                          "ACTION waves\x01|notice"}));
                },
        },
        Scenario{
            .name = "ServiceMessagesAreWithheld",
            .lines = {":NickServ!s@services PRIVMSG me :identify", ":me!u@h PRIVMSG cHaNsErV :x",
                      ":bob!u@h NOTICE OperServ :y", ":HOSTSERV NOTICE me :z",
                      ":nickservx!u@h PRIVMSG me :shown", ":bob!u@h PRIVMSG chanserv2 :shown"},
            .expect =
                [](const ProtocolState& s) {
                    // Lines from or to NickServ, ChanServ, OperServ or HostServ in any case, with
                    // or without user and host, become this status line and open no view; longer
                    // names such as nickservx pass.
                    const std::string withheld =
                        "Service|Service message withheld in guest-only B7|system";
                    EXPECT_EQ(lines_of(s, "status"),
                              (Rows{withheld, withheld, withheld, withheld}));
                    EXPECT_EQ(keys_of(s), (Rows{"query:chanserv2", "query:nickservx", "status"}));
                },
        },
        Scenario{
            .name = "IgnoredByFoldedNameSpendsNoTokens",
            .lines = {":BOB!u@h PRIVMSG me :hi", ":Bob!u@h NOTICE #chan :hi"},
            .expect =
                [](const ProtocolState& s) {
                    // Ignore matching folds case, and ignored lines are dropped before the flood
                    // check, so no sender bucket is made and the global bucket stays at 80.
                    EXPECT_EQ(s.snapshot().ignored_messages, 2u);
                    EXPECT_EQ(s.snapshot().views.size(), 1u);
                    EXPECT_TRUE(s.flood.senders.empty());
                    EXPECT_DOUBLE_EQ(s.flood.global.tokens, 80.0);
                },
            .setup = [](ProtocolState& s) { s.snapshot().ignored = {"bob"}; },
        },
        Scenario{
            .name = "EchoesAndServerSourcesAreNeverIgnoredOrLimited",
            .lines = repeated({{25, ":me!u@h PRIVMSG #chan :mine"},
                               {25, ":irc.srv NOTICE #chan :server says"}}),
            .expect =
                [](const ProtocolState& s) {
                    // 50 lines at one instant exceed the 20-per-sender budget, yet all appear,
                    // because our echoes and server sources skip both the ignore and the flood
                    // checks.
                    EXPECT_EQ(lines_of(s, "#chan").size(), 50u);
                    EXPECT_EQ(s.snapshot().flood_messages, 0u);
                    EXPECT_EQ(s.snapshot().ignored_messages, 0u);
                    EXPECT_TRUE(s.flood.senders.empty());
                },
            .setup =
                [](ProtocolState& s) {
                    s.snapshot().ignored = {"me", "irc"};
                },
        },
        Scenario{
            .name = "FloodOfOneSenderAtOneInstant",
            .lines = repeated({{25, ":bob!u@h PRIVMSG #chan :spam"}}),
            .expect =
                [](const ProtocolState& s) {
                    // Same numbers as the flood tests: 20 pass, 5 count as flood, and all 25 spend
                    // a global token.
                    EXPECT_EQ(lines_of(s, "#chan").size(), 20u);
                    EXPECT_EQ(s.snapshot().flood_messages, 5u);
                    EXPECT_DOUBLE_EQ(s.flood.global.tokens, 55.0);
                },
        },
        Scenario{
            .name = "SaturatedCountersStayAtTheTop",
            .lines = {":bob!u@h PRIVMSG me :x", ":carol!u@h PRIVMSG me :x"},
            .expect =
                [](const ProtocolState& s) {
                    // Both counters stay at the maximum instead of wrapping: bob is ignored, and
                    // carol meets an empty global bucket.
                    EXPECT_EQ(s.snapshot().ignored_messages,
                              std::numeric_limits<std::uint64_t>::max());
                    EXPECT_EQ(s.snapshot().flood_messages,
                              std::numeric_limits<std::uint64_t>::max());
                },
            .setup =
                [](ProtocolState& s) {
                    s.snapshot().ignored = {"bob"};
                    s.snapshot().ignored_messages = std::numeric_limits<std::uint64_t>::max();
                    s.snapshot().flood_messages = std::numeric_limits<std::uint64_t>::max();
                    s.flood.global.tokens = 0.0;
                },
        },
        Scenario{
            .name = "ReplayedLinesAreMarkedHistorical",
            .lines = {":bob!u@h PRIVMSG #chan :live", "@batch=abc :bob!u@h PRIVMSG #chan :replayed",
                      "@time=1;znc.in/playback-x :srv 301 me carol :away", ":srv 301 me dave :away",
                      "@batch=abc :srv 999 me :a generic reply"},
            .expect =
                [](const ProtocolState& s) {
                    // Flags are gathered view by view in this key order: #chan live then replayed,
                    // the tagged 301 for carol, the plain 301 for dave, and the batched generic
                    // reply in status.
                    std::vector<bool> flags;
                    for (const char* key : {"#chan", "query:carol", "query:dave", "status"}) {
                        for (const Line& line : find_view(s, key)->lines) {
                            flags.push_back(line.historical);
                        }
                    }
                    EXPECT_EQ(flags, (std::vector<bool>{false, true, true, false, true}));
                },
        }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::protocol
