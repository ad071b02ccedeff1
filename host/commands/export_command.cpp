#include "host/commands/export_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/capture/atomic_file.h"
#include "host/commands/command_policy.h"
#include "host/commands/midi_drive.h"
#include "host/commands/option_table.h"
#include "host/instrument/soundfont_lookup.h"
#include "host/run/exit_codes.h"
#include "host/run/host_settings.h"
#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "formats/song_to_midi.h"
#include "host/commands/song_volume.h"
#include "machine/folder_volume.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "tavik export";
constexpr int kRenderSlack_s = 120;  // beyond the song's own length, before a render is given up
constexpr const char* kDirectoryName = "PIANODIR.FIL";
// The scratch folder of an export's renders, in the temporary folder: "tavik-export-<pid>-XXXXXX",
// so the next export removes those a killed export left (machine/folder_volume.h's rule).
constexpr const char* kScratchPrefix = "tavik-export-";

struct ExportOptions {
  std::string format = "mid";
  std::string to = ".";
  unsigned jobs = 0;
  bool force = false;
  std::string soundfont;
  bool help = false;
  std::vector<std::string> sources;
};

struct ExportJob {
  std::string label;     // how the song is named in messages
  std::string fileName;  // the song file's 8.3 name
  std::vector<uint8_t> bytes;
  fs::path playFile;     // where the song lies for the headless tavik that renders it
  std::string outName;
  song_file::Score score;
  std::string titleUtf8;
  // The sound file's tags beside its title: title 2, the song's number in its folder (0: none)
  // and the folder's or disk image's name.
  std::string subtitleUtf8;
  size_t number = 0;
  std::string album;
  // Filled in by the worker.
  bool ok = false;
  std::string problem;
};

OptionTable ExportOptionTable(ExportOptions& options) {
  return {
      {"format", "mid|wav|flac|ogg", "a score (mid, the default) or the synth's sound",
       [&options](const std::string& value) {
         options.format = value;
         if (value != "mid" && value != "wav" && value != "flac" && value != "ogg")
           return "--format takes mid, wav, flac or ogg, not " + value;
         return std::string();
       }},
      {"to", "DIR", "the folder the files go to (default: the current one)", KeepText(options.to)},
      {"jobs", "N", "songs rendered at once (default: one per core)",
       [&options](const std::string& value) {
         char* end = nullptr;
         long jobs = std::strtol(value.c_str(), &end, 10);
         if (value.empty() || *end != '\0' || jobs < 1 || jobs > 1024)
           return "--jobs takes a number from 1 to 1024, not " + value;
         options.jobs = static_cast<unsigned>(jobs);
         return std::string();
       }},
      {"force", nullptr, "replace a file of the same name", SetFlag(options.force)},
      {"soundfont", "FILE", "the synth's sound font (default: tavik.conf's, else the best General MIDI font installed)",
       KeepText(options.soundfont)},
      {"help", nullptr, "show this text and exit", SetFlag(options.help)},
  };
}

// Every argument that begins with "-" is an option ("-" alone is a source), each value in the
// next argument.
constexpr OptionGrammar kExportGrammar = {
    .valueAfterEquals = false,
    .emptyValueRefused = false,
    .singleDashOption = true,
    .doubleDashEnds = false,
    .unknownHint = "",
    .needsValue = [](const Option& option) {
      return std::string("--") + option.name + " needs a value";
    },
};

std::string UsageLine() {
  ExportOptions unused;
  return "usage: tavik export " + OptionSynopsis(ExportOptionTable(unused)) + " SOURCE...\n";
}

std::string HelpText() {
  ExportOptions unused;
  return UsageLine() +
         "\n"
         "Writes one file a song of the sources (song files, song folders, disk images), named by\n"
         "the song's file name and title 1.\n"
         "\n"
         "options:\n" +
         OptionList(ExportOptionTable(unused));
}

int UsageError(const std::string& line) {
  SayError(kCommand, line);
  std::cerr << UsageLine();
  return kExitHostError;
}

bool ParseExportOptions(const std::vector<std::string>& arguments, ExportOptions& options,
                        std::string& error) {
  if (!ParseOptions(ExportOptionTable(options), kExportGrammar, arguments, options.sources, error))
    return false;
  if (!options.help && options.sources.empty()) {
    error = "give the song files or song folders to export";
    return false;
  }
  return true;
}

bool ReadBytes(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Characters that a file name on this computer, or on the disks it is copied to, cannot hold.
std::string FileNamePart(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c)) ? '_' : c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

// The output name without its extension: the song file's name and title 1, as in
// "PIANO002 Twinkle, Twinkle".
std::string OutputStem(const std::string& songFileName, const std::string& titleUtf8) {
  std::string stem = FileNamePart(fs::path(songFileName).stem().string());
  std::string title = FileNamePart(titleUtf8);
  size_t start = title.find_first_not_of(' ');
  title = start == std::string::npos ? "" : title.substr(start);
  if (stem.empty()) stem = "song";
  return title.empty() ? stem : stem + " " + title;
}

// The number in a song file's name (PIANO007.FIL: 7), 0 when it has none.
size_t NumberOfSongFile(const std::string& fileName) {
  std::string upper = fileName;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper.size() != 12 || upper.compare(0, 5, "PIANO") != 0 || upper.compare(8, 4, ".FIL") != 0)
    return 0;
  size_t number = 0;
  for (size_t i = 5; i < 8; ++i) {
    if (upper[i] < '0' || upper[i] > '9') return 0;
    number = number * 10 + (upper[i] - '0');
  }
  return number;
}

// The album of a song's sound file: its folder's name, or its disk image's without the
// extension (a lone song file: the folder that holds it).
std::string AlbumOf(const fs::path& source, bool loneFile) {
  fs::path named = loneFile ? source.parent_path() : source;
  if (named.filename().empty()) named = named.parent_path();  // "songs/" is "songs"
  std::error_code error;
  if (!loneFile && !fs::is_directory(source, error)) return named.stem().string();
  return named.filename().string();
}

// The songs of one source: a song folder's or a disk image's in the order of its directory, or
// one song file.
void CollectJobs(const std::string& source, std::vector<ExportJob>& jobs,
                 std::vector<std::string>& problems) {
  std::error_code error;
  struct Song {
    std::string fileName;
    std::string label;
    std::vector<uint8_t> bytes;
    std::optional<std::string> entryTitle;  // the directory's titles, when the song comes from one
    std::optional<std::string> entrySubtitle;
    size_t number = 0;
  };
  const fs::path sourcePath = fs::absolute(source, error).lexically_normal();
  std::vector<Song> songs;
  if (fs::is_directory(source, error) || SongVolume::IsImagePath(source) || IsMidiFileOrFolder(source)) {
    std::string reason;
    std::unique_ptr<SongVolume> volume = SongVolume::Open(source, false, reason);
    std::vector<uint8_t> bytes;
    if (!volume) {
      problems.push_back(reason);
      return;
    }
    if (!volume->Find(kDirectoryName) || !volume->Read(kDirectoryName, bytes, reason, kDirectoryBytes)) {
      problems.push_back(source + ": no " + std::string(kDirectoryName));
      return;
    }
    song_file::Directory directory(bytes);
    bool image = !fs::is_directory(source, error);
    for (size_t n = 1; n <= directory.Count(); ++n) {
      Song song;
      song.fileName = directory.FileNameOf(n);
      song.label = image ? source + ":" + song.fileName : (fs::path(source) / song.fileName).string();
      song.entryTitle = song_file::TitleOfField(directory.Entry(n) + kEntryTitle1);
      song.entrySubtitle = song_file::TitleOfField(directory.Entry(n) + kEntryTitle2);
      song.number = n;
      // The program loads no more than its song buffer holds.
      if (!volume->Find(song.fileName)) {
        problems.push_back(song.label + ": song " + std::to_string(n) + " of the directory is missing; skipped");
        continue;
      }
      if (!volume->Read(song.fileName, song.bytes, reason, song_file::kDefaultSongBufferSize)) {
        problems.push_back(song.label + ": " + reason + "; skipped");
        continue;
      }
      songs.push_back(std::move(song));
    }
  } else if (fs::exists(source, error)) {
    Song song;
    song.fileName = fs::path(source).filename().string();
    song.label = source;
    song.number = NumberOfSongFile(song.fileName);
    if (!ReadBytes(source, song.bytes)) {
      problems.push_back(source + ": cannot be read: " + std::strerror(errno) + "; skipped");
      return;
    }
    if (song.bytes.size() > song_file::kDefaultSongBufferSize) song.bytes.resize(song_file::kDefaultSongBufferSize);
    songs.push_back(std::move(song));
  } else {
    problems.push_back(source + ": no such song file, folder or disk image");
    return;
  }
  for (Song& song : songs) {
    ExportJob job;
    job.label = song.label;
    job.fileName = song.fileName;
    std::string reason;
    if (!song_file::ReadSongFile(song.bytes, job.score, reason)) {
      problems.push_back(job.label + ": " + reason + "; skipped");
      continue;
    }
    std::string title = song.entryTitle ? *song.entryTitle : job.score.title1;
    job.titleUtf8 = Utf8OfShiftJis(title);
    job.subtitleUtf8 = Utf8OfShiftJis(song.entrySubtitle ? *song.entrySubtitle : job.score.title2);
    job.number = song.number;
    job.album = AlbumOf(sourcePath, !song.entryTitle.has_value());
    job.outName = OutputStem(song.fileName, job.titleUtf8);
    job.bytes = std::move(song.bytes);
    jobs.push_back(std::move(job));
  }
}

// Shared by the workers and the progress line.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  size_t done = 0;
  int64_t doneSong_ms = 0;
  std::string atWork;
  std::set<pid_t> children;
};

// An end signal came while the jobs ran.
bool Interrupted() { return EndSignals::Received() != 0; }

// Starts a render: this tavik as a child that ends with this process (killed with it, however
// it ends), its standard error into errorFd. 0 with its pid, or an errno.
int StartRender(const std::string& self, std::vector<char*>& argv, int errorFd, pid_t& pid) {
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) return errno;
  if (pid > 0) return 0;
  // The child, until exec: async-signal-safe calls only. The parent may have gone before the
  // death signal was set, and then it never comes.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
      ::dup2(errorFd, STDERR_FILENO) < 0)
    ::_exit(127);
  ::execve(self.c_str(), argv.data(), environ);
  ::_exit(127);
}

// Runs this tavik on one song headless, rendering to `output`; the exit code, or -1.
int RenderSong(const ExportJob& job, const ExportOptions& options, const fs::path& output,
               Progress& progress, std::string& detail) {
  std::error_code error;
  std::string self = fs::read_symlink("/proc/self/exe", error).string();
  std::vector<std::string> arguments = {self, "--headless", "--midi-out", "none", "--render-wav",
                                        output.string(), "--timeout",
                                        std::to_string(job.score.end_ms / 1000 + kRenderSlack_s)};
  if (!options.soundfont.empty()) {
    arguments.push_back("--soundfont");
    arguments.push_back(options.soundfont);
  }
  const std::pair<const char*, std::string> tags[] = {
      {"title", job.titleUtf8},
      {"comment", job.subtitleUtf8},
      {"album", job.album},
      {"track", job.number != 0 ? std::to_string(job.number) : ""}};
  for (const auto& [field, text] : tags) {
    if (text.empty()) continue;
    arguments.push_back("--render-tag");
    arguments.push_back(std::string(field) + "=" + text);
  }
  arguments.push_back(job.playFile.string());
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return -1;
  pid_t pid = -1;
  int spawned;
  {
    std::lock_guard<std::mutex> lock(progress.mutex);
    spawned = Interrupted() ? EINTR : StartRender(self, argv, errorPipe[1], pid);
    if (spawned == 0) progress.children.insert(pid);
  }
  ::close(errorPipe[1]);
  if (spawned != 0) {
    ::close(errorPipe[0]);
    detail = std::strerror(spawned);
    return -1;
  }
  char buffer[512];
  ssize_t n;
  while ((n = ::read(errorPipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && detail.size() < 4096) detail.append(buffer, n);
  ::close(errorPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(progress.mutex);
    progress.children.erase(pid);
  }
  while (!detail.empty() && detail.back() == '\n') detail.pop_back();
  if (size_t cut = detail.rfind('\n'); cut != std::string::npos) detail = detail.substr(cut + 1);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExportOne(ExportJob& job, const ExportOptions& options, const FolderSaves& saves, const fs::path& folder,
               Progress& progress) {
  const int folderFd = saves.folderFd();
  Overwrite overwrite = options.force ? Overwrite::kReplace : Overwrite::kNever;
  if (options.format == "mid") {
    job.ok = saves.Save(job.outName, MidiFileOfSong(job.score, job.titleUtf8), overwrite, job.problem);
    return;
  }
  // The render goes to a hidden file beside its name (its extension picks the sound format)
  // and takes the name only when it is complete. The song is played from a copy of its bytes
  // (a song of a disk image has no host file of its own).
  std::string temporary = TemporaryNameFor(job.outName);  // ends with the format's extension
  std::string detail;
  std::error_code ignored;
  fs::create_directories(job.playFile.parent_path(), ignored);
  {
    std::ofstream copy(job.playFile, std::ios::binary);
    copy.write(reinterpret_cast<const char*>(job.bytes.data()), static_cast<std::streamsize>(job.bytes.size()));
  }
  int code = RenderSong(job, options, folder / temporary, progress, detail);
  fs::remove_all(job.playFile.parent_path(), ignored);
  struct stat info = {};
  bool made = ::fstatat(folderFd, temporary.c_str(), &info, 0) == 0 && info.st_size > 0;
  if (code != 0 || !made) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    job.problem = Interrupted() ? "interrupted"
                  : code == kExitTimeUp ? "the render did not end"
                  : "the render failed" + (detail.empty() ? std::string() : ": " + detail);
    return;
  }
  int fd = ::openat(folderFd, temporary.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    job.problem = std::string("cannot save: ") + std::strerror(errno);
    return;
  }
  job.ok = saves.Publish(temporary, job.outName, overwrite, job.problem);
}

std::string Clock(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// Runs the jobs on `workers` threads; on a terminal, redraws a progress line meanwhile.
void RunJobs(std::vector<ExportJob>& jobs, const ExportOptions& options, const FolderSaves& saves,
             const fs::path& folder, unsigned workers) {
  Progress progress;
  std::atomic<size_t> next{0};
  int64_t total_ms = 0;
  for (const ExportJob& job : jobs) total_ms += std::max<int32_t>(job.score.end_ms, 1);
  auto work = [&] {
    for (;;) {
      size_t i = next++;
      if (i >= jobs.size() || Interrupted()) return;
      {
        std::lock_guard<std::mutex> lock(progress.mutex);
        progress.atWork = jobs[i].outName;
      }
      ExportOne(jobs[i], options, saves, folder, progress);
      std::lock_guard<std::mutex> lock(progress.mutex);
      ++progress.done;
      progress.doneSong_ms += std::max<int32_t>(jobs[i].score.end_ms, 1);
      progress.changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);

  bool terminal = ::isatty(STDOUT_FILENO) != 0;
  auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  std::unique_lock<std::mutex> lock(progress.mutex);
  while (progress.done < jobs.size() && !(Interrupted() && progress.children.empty() && next >= jobs.size())) {
    progress.changed.wait_for(lock, std::chrono::milliseconds(250));
    if (Interrupted() && !signalled) {
      for (pid_t child : progress.children) ::kill(child, SIGTERM);
      signalled = true;
    }
    if (Interrupted() && progress.children.empty()) break;
    if (!terminal) continue;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string left = progress.doneSong_ms > 0
                           ? Clock(static_cast<int64_t>(elapsed * (total_ms - progress.doneSong_ms) /
                                                        progress.doneSong_ms))
                           : "?";
    std::printf("\r\x1b[K%zu of %zu done, at work: %s, time left %s", progress.done, jobs.size(),
                progress.atWork.c_str(), left.c_str());
    std::fflush(stdout);
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  if (terminal) {
    std::printf("\r\x1b[K");
    std::fflush(stdout);
  }
}

// Output names made unique within the run, and refused where a file of that name exists.
void ClaimNames(std::vector<ExportJob>& jobs, const ExportOptions& options, const fs::path& folder,
                std::vector<std::string>& problems) {
  std::set<std::string> taken;
  std::vector<ExportJob> kept;
  for (ExportJob& job : jobs) {
    const std::string& stem = job.outName;
    std::string name = stem + "." + options.format;
    for (int n = 2; taken.count(name); ++n) name = stem + " (" + std::to_string(n) + ")." + options.format;
    taken.insert(name);
    job.outName = name;
    std::error_code error;
    if (!options.force && fs::exists(folder / name, error)) {
      problems.push_back((folder / name).string() + " exists already; not overwritten (--force replaces it)");
      continue;
    }
    kept.push_back(std::move(job));
  }
  jobs = std::move(kept);
}

// Renders or writes the jobs: while they run, an end signal (Ctrl+C, kill) stops the renders at
// work and the songs not begun. False when the scratch folder for the renders cannot be made.
bool ExportJobs(std::vector<ExportJob>& jobs, const ExportOptions& options, int folderFd,
                const fs::path& folder) {
  unsigned workers = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  workers = static_cast<unsigned>(std::min<size_t>(workers, std::max<size_t>(jobs.size(), 1)));
  EndSignals endSignals;
  std::error_code fsError;
  std::string scratchTemplate = (fs::temp_directory_path(fsError) /
                                 (kScratchPrefix + std::to_string(::getpid()) + "-XXXXXX"))
                                    .string();
  const bool rendering = options.format != "mid" && !jobs.empty();
  if (rendering) {
    if (::mkdtemp(scratchTemplate.data()) == nullptr) {
      SayError(kCommand, std::string("cannot make a scratch folder: ") + std::strerror(errno));
      return false;
    }
    for (size_t i = 0; i < jobs.size(); ++i)
      jobs[i].playFile = fs::path(scratchTemplate) / std::to_string(i) / jobs[i].fileName;
  }
  // Every song's file is synced as it is saved; the folder once, for all their names.
  const FolderSaves saves(folderFd);
  RunJobs(jobs, options, saves, folder, workers);
  if (rendering) fs::remove_all(scratchTemplate, fsError);
  std::string unsynced;
  if (!saves.Finish(unsynced)) {
    for (ExportJob& job : jobs) {
      if (!job.ok) continue;
      job.ok = false;
      job.problem = unsynced;
    }
  }
  return true;
}

// What killed exports left: the partial renders in the output folder and the scratch folders
// whose export is gone.
void RemoveKilledExports(int folderFd) {
  RemoveKilledSaves(folderFd);
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.rfind(kScratchPrefix, 0) == 0 && LeftByAGoneProcess(name, kScratchPrefix) &&
        fs::is_directory(it->symlink_status(ignored)))
      fs::remove_all(it->path(), ignored);
  }
}

// Says what was not exported and how many songs were; the exit code.
int Summary(const std::vector<ExportJob>& jobs, const std::vector<std::string>& problems,
            const ExportOptions& options) {
  size_t exported = 0;
  size_t failed = problems.size();
  for (const ExportJob& job : jobs) {
    if (job.ok) {
      ++exported;
    } else {
      ++failed;
      SayError(kCommand, job.label + ": " + (job.problem.empty() ? "not exported" : job.problem));
    }
  }
  std::cout << "exported " << exported << (exported == 1 ? " song" : " songs") << " to "
            << options.to;
  if (failed > 0) std::cout << "; " << failed << " not exported";
  std::cout << "\n";
  // An export that was stopped ends as the play command does: 128 + the signal's number.
  if (Interrupted()) return SignalExit(EndSignals::Received());
  return failed > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace

namespace {

void WarnOfSettings(const std::string& line) { SayWarning(kCommand, line); }

// The font every song renders with: --soundfont, else tavik.conf's (one that is none is warned
// of), else the best installed. tavik.conf's other lines are the play command's to warn of.
std::string ExportSoundfont(const std::string& asked, std::string& error) {
  SoundfontAsked choice{asked, {}, {}};
  if (std::optional<fs::path> file = HostSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
    // Its other keys are warned of here as unknown: left unsaid, they are the play command's.
    const HostSettings settings = ReadHostSettings(*file, {"soundfont"});
    if (const HostSetting* font = settings.Last("soundfont"); font != nullptr && !font->value.empty()) {
      choice.settings = settings.PathOf(font->value);
      choice.settingsWhere = settings.Where(font->line);
    }
  }
  return ChooseSoundfont(choice, error, WarnOfSettings);
}

}  // namespace

int RunExportCommand(const std::vector<std::string>& arguments) {
  ExportOptions options;
  std::string error;
  if (!ParseExportOptions(arguments, options, error)) return UsageError(error);
  if (options.help) {
    std::cout << HelpText();
    return kExitSuccess;
  }
  if (options.format != "mid") {
    // One line before any work when there is no sound font to render with. The font is chosen
    // here, tavik.conf's choice included, and named to every song's tavik.
    options.soundfont = ExportSoundfont(options.soundfont, error);
    if (!error.empty()) {
      SayError(kCommand, error);
      return kExitHostError;
    }
  }
  std::vector<ExportJob> jobs;
  std::vector<std::string> problems;
  for (const std::string& source : options.sources) CollectJobs(source, jobs, problems);
  fs::path folder(options.to);
  std::error_code fsError;
  if (!fs::is_directory(folder, fsError)) fs::create_directories(folder, fsError);
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    SayError(kCommand, options.to + ": " + std::strerror(errno));
    return kExitFailed;
  }
  RemoveKilledExports(folderFd);
  ClaimNames(jobs, options, folder, problems);
  for (const std::string& problem : problems) SayError(kCommand, problem);
  const bool exported = ExportJobs(jobs, options, folderFd, folder);
  ::close(folderFd);
  if (!exported) return kExitFailed;
  return Summary(jobs, problems, options);
}
