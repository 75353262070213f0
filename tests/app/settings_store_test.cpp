/*
 * Tests the settings store end to end against real files in a fresh temporary folder.
 * load_preferences turns the file at path_ into a store whose value is the defaults when the file
 * is missing or unusable. It copies unusable content aside once as preferences.invalid-<digits>,
 * and becomes unwritable when that copy cannot be made or the path is not a regular file.
 * save_preferences, save_last_nickname and NicknameSaver validate first, skip writing when the
 * stored value would not change, and replace the file through a
 * preferences.pending-<pid>-<counter> file and a rename, so a killed saver leaves one whole value.
 * store->lock() gives the guarded value, and answers an error once a holder has thrown while
 * holding it.
 */
#include "app/settings_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/nickname_saver.hpp"
#include "app/preferences_json.hpp"
#include "crash_values.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/state.hpp"
#include "session/snapshot_store.hpp"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;

// Answered by every save once the copy of unusable content has failed, or when the path holds
// something other than a regular file.
constexpr std::string_view not_backed_up =
    "Invalid preferences could not be backed up; original file preserved";
// Answered instead by every save route when the path is a symbolic link.
constexpr std::string_view link_refused =
    "Preferences file is a symbolic link; link left as it is, settings not saved";

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-settings-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the buffer of pattern.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The two profile folders under root_ are not created here. Several tests check that they
        // appear only when a save creates them.
        path_ = root_ / "profiles" / "default" / "preferences.json";
    }
    // Removes the profile folders together with any copies and pending files the store left there.
    void TearDown() override { fs::remove_all(root_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static void write(const fs::path& path, std::string_view bytes) {
        // Creates missing folders first, since SetUp makes none under root_. Binary mode keeps the
        // bytes exactly as given.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Names in the profile folder other than the file itself.
    std::vector<std::string> companions() const {
        std::vector<std::string> names;
        // directory_iterator throws when the folder does not exist, so this is called only after
        // something has created the profile folder.
        for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
            if (entry.path() != path_) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    static std::string file_form(const Preferences& p) {
        // The exact bytes a save is expected to write. .value() throws for a value the writer
        // refuses.
        return serialize_preferences_file(p).value();
    }

    fs::path root_;
    fs::path path_;
};

TEST_F(SettingsStoreTest, NoFileGivesDefaultsAndTheFirstSaveCreatesIt) {
    const auto store = load_preferences(path_);
    EXPECT_EQ(store->lock()->current(), default_preferences());
    EXPECT_TRUE(store->writable());
    // Loading alone creates nothing, not even the folders.
    EXPECT_FALSE(fs::exists(path_.parent_path()));

    Preferences p;
    p.theme = "midnight";
    ASSERT_TRUE(save_preferences(*store, p));
    // The first save creates both folders and leaves no pending file behind.
    EXPECT_EQ(read(path_), file_form(p));
    EXPECT_EQ(store->lock()->current(), p);
    EXPECT_TRUE(companions().empty());
    EXPECT_EQ(load_preferences(path_)->lock()->current(), p);
}

TEST_F(SettingsStoreTest, SizeLimitIsInclusive) {
    Preferences p;
    p.font_size = 20;
    std::string text = file_form(p);
    // Trailing spaces are allowed after the JSON value, so the padded text is still valid, at
    // exactly max_preferences_file_bytes.
    text.resize(max_preferences_file_bytes, ' ');
    write(path_, text);
    EXPECT_EQ(load_preferences(path_)->lock()->current(), p);
    EXPECT_TRUE(companions().empty());

    // One byte over the limit: the content is refused whatever it holds, copied aside unchanged,
    // and the file itself stays in place.
    text += ' ';
    write(path_, text);
    const auto store = load_preferences(path_);
    EXPECT_EQ(store->lock()->current(), default_preferences());
    // Once the refused content has been copied aside, the store stays writable.
    EXPECT_TRUE(store->writable());
    ASSERT_EQ(companions().size(), 1u);
    EXPECT_EQ(read(path_.parent_path() / companions()[0]), text);
    EXPECT_EQ(read(path_), text);
}

TEST_F(SettingsStoreTest, UnusableFileIsCopiedAsideThenReplacedByTheNextSave) {
    Preferences p;
    // Version 2 is well-formed JSON that fails only validation, so the copy aside is not limited
    // to parse errors.
    p.version = 2;
    const std::string bad = file_form(p);
    write(path_, bad);
    const auto store = load_preferences(path_);
    EXPECT_EQ(store->lock()->current(), default_preferences());
    ASSERT_EQ(companions().size(), 1u);
    const std::string backup = companions()[0];
    EXPECT_TRUE(backup.starts_with("preferences.invalid-")) << backup;
    // "preferences.invalid-" is 20 characters long, and everything after it must be digits.
    EXPECT_EQ(backup.find_first_not_of("0123456789", 20), std::string::npos) << backup;
    EXPECT_EQ(read(path_.parent_path() / backup), bad);

    ASSERT_TRUE(save_preferences(*store, default_preferences()));
    EXPECT_EQ(read(path_), file_form(default_preferences()));
    // The save replaces the file but keeps the copy aside.
    EXPECT_EQ(companions(), std::vector<std::string>{backup});
}

TEST_F(SettingsStoreTest, FailedCopyAsideRefusesEverySave) {
    // Root passes every permission check, so the copy is made to fail by its
    // name: the backup name outgrows the file system's limit of 255 bytes.
    path_ = path_.parent_path() / (std::string(240, 'p') + ".json");
    write(path_, "not json");
    const auto store = load_preferences(path_);
    // With no copy made, the store refuses to overwrite, so the only instance of the unusable
    // content survives.
    EXPECT_FALSE(store->writable());
    EXPECT_EQ(store->lock()->current(), default_preferences());
    EXPECT_EQ(save_preferences(*store, default_preferences()).error(), not_backed_up);
    EXPECT_EQ(save_last_nickname(*store, "Ann").error(), not_backed_up);
    EXPECT_EQ(read(path_), "not json");
    // Neither a partial copy nor a pending file is left behind.
    EXPECT_TRUE(companions().empty());
}

// A content that stays unusable is kept aside once, however many starts find it
// (each without saving), and the file itself stays where it is; any other
// content is kept again.
TEST_F(SettingsStoreTest, UnusableContentIsCopiedAsideOnce) {
    // Over the size limit, and over several rounds of the copy's buffer.
    const std::string large(200 * 1024, 'x');
    std::string last_byte_changed = large;
    // It has the same size as large, so a comparison by size alone would take it for the first
    // content.
    last_byte_changed.back() = 'y';
    const std::vector<std::pair<std::string, std::string>> contents{
        {"a large file", large},
        {"the same size, the last byte changed", last_byte_changed},
        {"the first content again", large},
        {"one byte longer", large + "x"},
        {"a small file that is not JSON", "not json"},
    };
    std::vector<std::string> kept;
    for (const auto& [name, content] : contents) {
        write(path_, content);
        for (int start = 0; start < 3; ++start) {
            // Three loads with no save in between: each must leave the store writable and may add
            // at most one copy.
            EXPECT_TRUE(load_preferences(path_)->writable()) << name;
        }
        // One copy is expected per distinct content seen so far. The third entry repeats the first
        // and so adds none.
        if (std::ranges::find(kept, content) == kept.end()) {
            kept.push_back(content);
        }
        std::vector<std::string> copies;
        for (const auto& companion : companions()) {
            copies.push_back(read(path_.parent_path() / companion));
        }
        // Sorted, because neither the directory order nor the digits in the backup names are known
        // to the test.
        std::ranges::sort(copies);
        std::vector<std::string> expected = kept;
        std::ranges::sort(expected);
        EXPECT_EQ(copies, expected) << name;
        EXPECT_EQ(read(path_), content) << name;
    }
}

// A copy that fails part way (the disk full) is removed again, and every save
// is refused, so that the file stays as it was found.
TEST_F(SettingsStoreTest, FailedCopyAsideLeavesNothingBehind) {
    const std::string large(100 * 1024, 'x');
    write(path_, large);
    // A full disk for this process: writes past 40 KiB fail with EFBIG.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
    rlimit full = previous_limit;
    full.rlim_cur = 40 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // Only the load runs under the 40 KiB limit. Both the limit and the signal handler are
    // restored right after it, before the checks below.
    const auto store = load_preferences(path_);
    ::setrlimit(RLIMIT_FSIZE, &previous_limit);
    std::signal(SIGXFSZ, previous_handler);

    // The 100 KiB file cannot be copied within 40 KiB, so the store is unwritable and the partial
    // copy has been removed.
    EXPECT_FALSE(store->writable());
    EXPECT_TRUE(companions().empty());
    EXPECT_EQ(read(path_), large);
    EXPECT_EQ(save_preferences(*store, default_preferences()).error(), not_backed_up);
    EXPECT_EQ(read(path_), large);
}

// Only a regular file is read; anything else at the path is unusable, and since
// no copy of it can be made, every save is refused.
TEST_F(SettingsStoreTest, OnlyARegularFileIsRead) {
    Preferences stored;
    stored.font_size = 20;
    fs::create_directories(path_.parent_path());
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(path_); }},
    };
    for (const auto& [name, make] : cases) {
        make();
        // The load runs on another thread because opening a FIFO for reading blocks until a writer
        // appears. The 20 s wait turns a blocking load into a failure instead of a hang.
        auto loading = std::async(std::launch::async, [&] { return load_preferences(path_); });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked open go, so that the suite can end.
            ::close(::open(path_.c_str(), O_WRONLY));
            FAIL() << name << ": loading blocked";
        }
        const auto store = loading.get();
        EXPECT_EQ(store->lock()->current(), default_preferences()) << name;
        EXPECT_FALSE(store->writable()) << name;
        EXPECT_EQ(save_preferences(*store, stored).error(), not_backed_up) << name;
        EXPECT_TRUE(companions().empty()) << name;
        // Removes the FIFO or the empty folder so the next case can make its own thing at the same
        // path.
        fs::remove(path_);
    }
}

// A symbolic link at the path is never followed, whatever it points to: it is
// unusable, cannot be copied aside as the file it is not, and stays exactly as
// it was found, with what it points to; every save is refused with a text that
// says why.
TEST_F(SettingsStoreTest, ALinkIsNeverFollowedAndStaysAsItWas) {
    Preferences stored;
    stored.font_size = 20;
    const fs::path valid = root_ / "valid.json";
    write(valid, file_form(stored));
    const fs::path invalid = root_ / "invalid.json";
    write(invalid, "not json");
    // The target's restricted mode is checked at the end, so a load or save that followed the link
    // and copied, rewrote or changed the target would show up.
    fs::permissions(invalid, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path fifo = root_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, fs::path>> cases{
        {"link to a valid file", valid},
        {"link to an invalid file", invalid},
        {"link to a FIFO", fifo},
        {"link to a device", "/dev/zero"},
        {"dangling link", root_ / "nowhere.json"},
    };
    fs::create_directories(path_.parent_path());
    for (const auto& [name, target] : cases) {
        fs::create_symlink(target, path_);
        auto loading = std::async(std::launch::async, [&] { return load_preferences(path_); });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ::close(::open(fifo.c_str(), O_WRONLY));
            FAIL() << name << ": loading blocked";
        }
        const auto store = loading.get();
        EXPECT_EQ(store->lock()->current(), default_preferences()) << name;
        EXPECT_FALSE(store->writable()) << name;
        EXPECT_EQ(save_preferences(*store, stored).error(), link_refused) << name;
        EXPECT_EQ(save_last_nickname(*store, "Ann").error(), link_refused) << name;
        // The saver object gives the same refusal as the free functions.
        EXPECT_EQ(NicknameSaver(store).save_last_nickname("Ann").error(), link_refused) << name;
        EXPECT_TRUE(companions().empty()) << name;
        ASSERT_TRUE(fs::is_symlink(path_)) << name;
        // The link itself is neither replaced nor retargeted.
        EXPECT_EQ(fs::read_symlink(path_), target) << name;
        fs::remove(path_);
    }
    // After all five cases, each target still holds its bytes and its mode.
    EXPECT_EQ(read(valid), file_form(stored));
    EXPECT_EQ(read(invalid), "not json");
    EXPECT_EQ(fs::status(invalid).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Every file the store writes beside the preferences is the user's alone, whatever the umask
// and whatever the mode of the file that was found.
TEST_F(SettingsStoreTest, FilesWrittenInTheProfileFolderAreTheUsersAlone) {
    // With umask 0 nothing is masked off, so any group or others bits on new files could come only
    // from how the store creates them.
    const mode_t previous_mask = ::umask(0);
    write(path_, "not json");
    // The found file is readable by group and others. Neither the copy nor the replaced file may
    // inherit those bits.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    const auto store = load_preferences(path_);
    const bool saved = save_preferences(*store, default_preferences()).has_value();
    ::umask(previous_mask);
    ASSERT_TRUE(saved);
    ASSERT_EQ(companions().size(), 1u);
    const auto private_mode = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(path_.parent_path() / companions()[0]).permissions(), private_mode)
        << "the copy aside";
    EXPECT_EQ(fs::status(path_).permissions(), private_mode) << "the file, once a temporary one";
}

// Saves killed before their rename leave temporary files; the next start
// removes those of processes that are gone.
TEST_F(SettingsStoreTest, LoadRemovesThePendingFilesOfGoneProcesses) {
    // A child that exits at once and has been reaped leaves a pid that no live process holds.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto pending = [](pid_t pid, std::string_view tail = "-0") {
        return "preferences.pending-" + std::to_string(pid) + std::string(tail);
    };
    // Names of the form preferences.pending-<pid>-<digits> whose pid is gone, plus one carrying
    // this process's own pid, are expected to be removed.
    const std::vector<std::string> removed{pending(gone), pending(gone, "-17"),
                                           pending(::getpid())};
    // Expected to be kept: the parent's live pid, a suffix after the digits, no digits after the
    // last dash, pid 0, a backup name and a different stem.
    const std::vector<std::string> kept{pending(::getppid()),      pending(gone, "-0.json"),
                                        pending(gone, "-"),        "preferences.pending-0-0",
                                        "preferences.invalid-123", "other.pending-1-0"};
    for (const auto& names : {removed, kept}) {
        for (const std::string& name : names) {
            write(path_.parent_path() / name, "partial");
        }
    }
    const auto store = load_preferences(path_);
    std::vector<std::string> left = companions();
    std::ranges::sort(left);
    std::vector<std::string> expected = kept;
    std::ranges::sort(expected);
    EXPECT_EQ(left, expected);
    EXPECT_EQ(store->lock()->current(), default_preferences());
}

TEST_F(SettingsStoreTest, PageCannotChangeTheRememberedNickname) {
    Preferences stored;
    stored.last_nickname = "Ann";
    write(path_, file_form(stored));
    const auto store = load_preferences(path_);

    Preferences incoming;
    incoming.last_nickname = "Bob";
    incoming.font_size = 18;
    // The incoming nickname "Bob" is ignored: "Ann" is kept and the other fields are saved.
    ASSERT_TRUE(save_preferences(*store, incoming));
    incoming.last_nickname = "Ann";
    EXPECT_EQ(store->lock()->current(), incoming);
    EXPECT_EQ(read(path_), file_form(incoming));

    Preferences cleared = incoming;
    cleared.last_nickname.reset();
    // Clearing the nickname from a page save is ignored as well; the nickname changes through
    // save_last_nickname.
    ASSERT_TRUE(save_preferences(*store, cleared));
    EXPECT_EQ(store->lock()->current().last_nickname, "Ann");
}

TEST_F(SettingsStoreTest, InvalidSaveChangesNothing) {
    const auto store = load_preferences(path_);
    Preferences p;
    p.font_size = 23;
    EXPECT_EQ(save_preferences(*store, p).error(), "Invalid appearance preferences");
    // Validation runs before any file work, so not even the folders are created.
    EXPECT_FALSE(fs::exists(path_.parent_path()));
    EXPECT_EQ(store->lock()->current(), default_preferences());
}

TEST_F(SettingsStoreTest, TemporaryNamesCountSavesThatReachCreation) {
    const auto store = load_preferences(path_);
    const std::string pid = std::to_string(::getpid());
    // A stale file under the first name blocks that save, and stays as it was.
    const fs::path stale = path_.parent_path() / ("preferences.pending-" + pid + "-0");
    write(stale, "stale");
    Preferences p;
    p.font_size = 13;
    // The temporary name must not already exist. An existing file refuses the save rather than
    // being overwritten or used.
    EXPECT_EQ(save_preferences(*store, p).error(),
              "Cannot create independent settings replacement");
    EXPECT_EQ(store->lock()->current(), default_preferences());
    EXPECT_FALSE(fs::exists(path_));

    ASSERT_TRUE(save_preferences(*store, p));  // counter 1
    EXPECT_EQ(read(path_), file_form(p));
    // The failed attempt still used up counter 0, so this save used -1 and left the stale -0 file
    // alone.
    EXPECT_EQ(read(stale), "stale");
    EXPECT_EQ(companions(), std::vector<std::string>{stale.filename().string()});
}

TEST_F(SettingsStoreTest, FailedRenameLeavesFileAndValue) {
    const auto store = load_preferences(path_);
    // A folder where the file should be: the rename over it fails.
    fs::create_directories(path_ / "inside");
    Preferences p;
    p.font_size = 13;
    // The value in the store changes only after the rename has succeeded.
    EXPECT_EQ(save_preferences(*store, p).error(), "Cannot atomically replace settings");
    EXPECT_EQ(store->lock()->current(), default_preferences());
    EXPECT_TRUE(fs::is_directory(path_ / "inside"));
    // The pending file is removed after the failed rename.
    EXPECT_TRUE(companions().empty());
}

TEST_F(SettingsStoreTest, FolderProblemsAnswerTheirTexts) {
    // A plain file named profiles keeps the folders beneath it from being created.
    write(root_ / "profiles", "a file where the folder should be");
    EXPECT_EQ(save_preferences(*load_preferences(path_), default_preferences()).error(),
              "Cannot create settings directory");
    // A bare file name has an empty parent path, and the store answers a different text for that.
    EXPECT_EQ(
        save_preferences(*load_preferences("preferences.json"), default_preferences()).error(),
        "Invalid settings directory");
}

TEST_F(SettingsStoreTest, LastNicknameIsWrittenOnlyWhenItChanges) {
    Preferences stored;
    stored.font_size = 19;
    stored.last_nickname = "Ann";
    write(path_, file_form(stored));
    const auto store = load_preferences(path_);

    // The same nickname writes nothing: the file stays gone.
    fs::remove(path_);
    // The comparison is made with the stored value, not with the file, so nothing is written even
    // though the file is gone.
    ASSERT_TRUE(save_last_nickname(*store, "Ann"));
    EXPECT_FALSE(fs::exists(path_));

    // A change of letter case is a change.
    ASSERT_TRUE(save_last_nickname(*store, "ann"));
    // The write carries the rest of the stored value, font_size 19 included.
    stored.last_nickname = "ann";
    EXPECT_EQ(read(path_), file_form(stored));
    EXPECT_EQ(store->lock()->current(), stored);

    const auto refused = save_last_nickname(*store, "9lives");
    ASSERT_FALSE(refused);
    // A refused nickname answers the protocol's own validation text and leaves the stored value
    // unchanged.
    EXPECT_EQ(refused.error(), protocol::validate_nickname("9lives").error());
    EXPECT_EQ(store->lock()->current(), stored);
}

// The page saves after every change of a window's geometry, and a reconnection redraws the
// windows in place: the same value again must not replace the file each time.
TEST_F(SettingsStoreTest, PageSaveOfTheStoredValueWritesNothing) {
    Preferences stored;
    stored.theme = "midnight";
    stored.last_nickname = "Ann";
    write(path_, file_form(stored));
    const auto store = load_preferences(path_);
    Preferences from_page = stored;
    from_page.last_nickname.reset();  // the page's own value never carries the nickname

    // The file is moved away: a write would bring one back.
    const fs::path moved = root_ / "moved.json";
    fs::rename(path_, moved);
    // The page's value equals the stored one except for the nickname, which is not compared, so no
    // file appears.
    ASSERT_TRUE(save_preferences(*store, from_page));
    EXPECT_FALSE(fs::exists(path_));

    from_page.font_size = 16;
    ASSERT_TRUE(save_preferences(*store, from_page));
    stored.font_size = 16;
    EXPECT_EQ(read(path_), file_form(stored));
    fs::remove(path_);
    // After a real change, saving the same value again is once more a no-op, even though the file
    // was removed.
    ASSERT_TRUE(save_preferences(*store, from_page));
    EXPECT_FALSE(fs::exists(path_));

    // Without a file, even the defaults are written.
    const fs::path other = root_ / "other" / "preferences.json";
    ASSERT_TRUE(save_preferences(*load_preferences(other), default_preferences()));
    EXPECT_EQ(read(other), file_form(default_preferences()));
}

TEST_F(SettingsStoreTest, HolderFailingInsideTheLockMakesItUnavailable) {
    const auto store = load_preferences(path_);
    try {
        auto lock = store->lock();
        // The guard is destroyed while the exception is in flight. From then on, each route
        // answers "Settings unavailable" and writes nothing.
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(store->lock().error(), "Settings unavailable");
    EXPECT_EQ(save_preferences(*store, default_preferences()).error(), "Settings unavailable");
    EXPECT_EQ(save_last_nickname(*store, "Ann").error(), "Settings unavailable");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsStoreTest, SnapshotStoreRemembersTheConfirmedNicknameInTheFile) {
    const auto nicknames = std::make_shared<NicknameSaver>(load_preferences(path_));
    protocol::ProtocolState state = protocol::initial_state("irc.example.net:6697 (TLS)", {});
    session::SnapshotStore snapshots(state.snapshot());
    snapshots.set_settings(nicknames);
    protocol::confirm_nickname(state, "Ann");
    snapshots.publish_snapshot(state, 0);
    // The file is read only after finish(), so the save started by publish_snapshot has run by
    // then.
    nicknames->finish();
    Preferences expected;
    expected.last_nickname = "Ann";
    EXPECT_EQ(read(path_), file_form(expected));
    // A successful save leaves no error in the session's snapshot.
    EXPECT_EQ(state.snapshot().error, std::nullopt);
}

TEST_F(SettingsStoreTest, RefusedNicknameSaveBecomesTheSessionsError) {
    path_ = path_.parent_path() / (std::string(240, 'p') + ".json");
    write(path_, "not json");
    const auto nicknames = std::make_shared<NicknameSaver>(load_preferences(path_));
    protocol::ProtocolState state = protocol::initial_state("irc.example.net:6697 (TLS)", {});
    session::SnapshotStore snapshots(state.snapshot());
    snapshots.set_settings(nicknames);
    protocol::confirm_nickname(state, "Ann");
    snapshots.publish_snapshot(state, 0);
    nicknames->finish();
    // The refusal reaches both the snapshot's error and the last line of the status view, while
    // the file stays as found.
    EXPECT_EQ(state.snapshot().error, not_backed_up);
    EXPECT_EQ(state.snapshot().views.at("status").lines.back().text, not_backed_up);
    EXPECT_EQ(read(path_), "not json");
}

// A child saves in a loop and is killed at random moments: every time, the
// file holds one whole value the child saved, never a torn or temporary one.
TEST_F(SettingsStoreTest, KilledSaverLeavesAWholeValue) {
    const auto initial = load_preferences(path_);
    // The file starts at value 0, so each round can require a step above the last one seen.
    ASSERT_TRUE(save_preferences(*initial, testing::crash_value(0)));
    std::uint64_t step = 0;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 20000);

    for (int round = 0; round < 40; ++round) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child's copy of the read end is closed so that the pipe reports end of file if the
        // child dies before writing its byte.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child starts one past the last step found, so anything it saves is newer than what
        // the file held.
        const std::string start = std::to_string(step + 1);
        std::string child = QUORVEL_CRASH_CHILD;
        std::string file = path_.string();
        char* argv[] = {child.data(), file.data(), const_cast<char*>(start.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char first_save = 0;
        // Returns only once the child has finished its first save, or with 0 if the child ended
        // before that.
        const bool saved_once = ::read(out[0], &first_save, 1) == 1;
        ::close(out[0]);
        if (saved_once) {
            // A random delay of 0 to 20 ms moves the kill to varying points in the save cycle.
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // This is checked only after the child has been killed and reaped, so a failed assertion
        // leaves no process running.
        ASSERT_TRUE(saved_once) << "the child stopped before its first save";
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto decoded = read_preferences_json(read(path_));
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_TRUE(validate_preferences(*decoded));
        // crash_step recovers which step produced the value on disk. It must be above the previous
        // round's step, and the value must be exactly crash_value of that step, not a mix of two
        // saves.
        const auto found = testing::crash_step(*decoded);
        ASSERT_TRUE(found);
        ASSERT_GT(*found, step);
        ASSERT_EQ(*decoded, testing::crash_value(*found));
        step = *found;

        // Left-over temporary files are never taken for the file, and the
        // reload removes those of the killed child.
        const auto reloaded = load_preferences(path_);
        EXPECT_EQ(reloaded->lock()->current(), *decoded);
        // The killed child's pending files are removed by the reload, so the folder holds only the
        // file.
        EXPECT_TRUE(reloaded->writable());
        EXPECT_TRUE(companions().empty());
    }
}

}  // namespace
}  // namespace quorvel::app
