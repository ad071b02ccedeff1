/*
 * Runs the binary as a child process and keeps its key script and standard error in one scratch
 * folder. The constructor starts the child, Signal acts on it while it runs, and Wait collects it,
 * after which child_ is -1.
 */
#include "tests/support/background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/argument_vector.h"

BackgroundRun::BackgroundRun(const std::string& keys, const std::vector<std::string>& arguments) {
  scratch_.Write("keys", std::vector<uint8_t>(keys.begin(), keys.end()));
  std::vector<std::string> all = {"--headless", "--clock", "real", "--lang", "en", "--midi-out", "none",
                                  "--keys", (scratch_.path() / "keys").string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // Built before the fork, so the child allocates nothing between fork and exec.
  ArgumentVector argv(TAVIK_BINARY, all);
  const std::string err = (scratch_.path() / "err").string();
  child_ = fork();
  if (child_ == 0) {
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    execv(argv.data()[0], argv.data());
    _exit(127);
  }
}

BackgroundRun::~BackgroundRun() {
  // Skipped once Wait has set child_ to -1, since a collected process id may by then belong to
  // another process.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
}

void BackgroundRun::Signal(int signalNumber) { kill(child_, signalNumber); }

int BackgroundRun::Wait() {
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundRun::Err() const {
  std::vector<uint8_t> err = scratch_.Read("err");
  return {err.begin(), err.end()};
}

// Existence is all it checks, so the file may still be being written when this returns true.
bool WaitForFile(const std::filesystem::path& file) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) usleep(20000);
  return std::filesystem::exists(file);
}
