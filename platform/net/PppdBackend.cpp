// pppd as the dial-up backend (see PppdBackend.h).
#include "platform/net/PppdBackend.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/devices/SetupApi.h"
#include "platform/files/internal/Utf8.h"
#include "platform/serial/internal/PortName.h"
#include "platform/time/Clock.h"

// Dials by running pppd as a child process and turning its output and exit status into RAS states
// and errors. Dial checks the prerequisites, writes the chat script and the credentials to a
// private directory, spawns pppd with its output on a pipe and returns a PppdCall. That call's
// reader thread runs ReadOutput, which follows the text until pppd ends, then reaps it and deletes
// the directory. The thread and the call share one PppdRun under its lock, and progress is
// reported with that lock released.
extern char** environ;

namespace platform::net {
namespace {

namespace fs = std::filesystem;

// Text that cannot be converted gives an empty string, so a caller cannot tell it from empty text.
std::string Utf8(const std::u16string& text) { return platform::detail::ToUtf8(text).value_or(std::string()); }

bool WriteFile0600(const std::string& path, const std::string& content) {
  // O_EXCL and O_NOFOLLOW make this fail if the name exists, even as a symbolic link. The mode is
  // set at creation, so the credentials are never readable by others, not even briefly.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take only part of the data, so the loop continues from where it stopped; an
  // interrupted call is repeated.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // A write error may surface only at close, so its result counts too.
  return ::close(fd) == 0;
}

std::string MakePrivateDirectory(const std::string& root) {
  std::string base = root;
  if (base.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is taken from the environment; an unset, empty or relative value falls
    // back to /tmp.
    base = runtime != nullptr && *runtime == '/' ? runtime : "/tmp";
  }
  std::string pattern = base + "/wanderhawk-ppp-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer. It
  // creates the directory for the owner alone.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data());
}

std::uint32_t ReadCounter(const std::string& path) {
  std::ifstream in(path);
  unsigned long long value = 0;
  if (!(in >> value)) return 0;
  // RAS counters have 32 bits, so larger values wrap: 4294967301 becomes 5. A missing or
  // unreadable file counts as 0 above.
  return static_cast<std::uint32_t>(value);
}

bool IsInterfaceName(const std::string& name) {
  // Linux interface names have at most 15 characters. Letting in only letters and digits keeps
  // slashes and dots out of the sysfs path: "ppp0" passes, "../x" does not.
  if (name.empty() || name.size() > 15) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// How many of pppd's last output lines are kept to find why it ended.
constexpr std::size_t kKeptLines = 32;

// A text as one single-quoted word of the shell that runs pppd's connect
// command.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string Lowered(const std::string& text) {
  std::string out;
  // tolower is undefined for negative values other than EOF, so bytes from 0x80 up must go through
  // unsigned char.
  for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// What one pppd run shares between the reader thread, the call and the layer.
struct PppdRun {
  // Guards what changes once the reader thread runs. The directory and netRoot are set before it
  // starts and are read without the lock.
  std::mutex lock;
  std::condition_variable cv;
  pid_t pid = -1;
  // Set once by HangUp. From then on no progress is reported, and the end of pppd counts as
  // wanted, not as an error.
  bool stop = false;
  bool exited = false;  // pppd has ended (its pid is not reaped before this is set)
  bool ended = false;
  // Holds only the starting, connected and disconnected states; the steps in between go to the
  // progress callback without being stored.
  RASCONNSTATE state = RASCS_OpenPort;
  DWORD error = 0;
  std::string interface;
  std::string address;
  time::Ms connectedAt = 0;
  std::string directory;
  std::string netRoot;
  std::vector<std::string> lines;  // pppd's last lines of output, for the log
  std::string password;  // never logged: a line that holds it is withheld
};

// pppd's last line as the log may show it: printable ASCII, at most 200
// characters; withheld when it could hold the password.
std::string LoggableLine(std::string line, const std::string& password) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // The password is searched for exactly as written, but the two warning words in any case, so
  // "Password" also withholds the line.
  const std::string lowered = Lowered(line);
  if ((!password.empty() && line.find(password) != std::string::npos) || lowered.find("password") != std::string::npos ||
      lowered.find("secret") != std::string::npos) {
    return "<withheld: it may hold a credential>";
  }
  std::string out;
  for (char c : line) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  if (out.size() > 200) out.resize(200);
  return out;
}

// Body of the reader thread, which owns fd and closes it. The order after the pipe ends matters:
// wait for the exit, set exited, reap, log the cause, store the final state, report it and last
// delete the files.
void ReadOutput(const std::shared_ptr<PppdRun>& run, int fd, const DialProgress& progress) {
  // The lock is released before the callback runs, because a notifier may call HangUp or State,
  // which take the same lock.
  auto report = [&](RASCONNSTATE state, DWORD error) {
    {
      std::lock_guard<std::mutex> guard(run->lock);
      if (run->stop) return;
    }
    progress(state, error);
  };
  // These three steps are announced when the thread starts, without waiting for any output from
  // pppd.
  report(RASCS_OpenPort, 0);
  report(RASCS_PortOpened, 0);
  report(RASCS_ConnectDevice, 0);
  // Keeps an unfinished line between reads: "Using inter" and "face ppp0\n" may arrive in separate
  // chunks.
  std::string pending;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find_first_not_of(" \t\r") != std::string::npos) {
        std::lock_guard<std::mutex> guard(run->lock);
        // Drops the oldest line once 32 are held, so a talkative pppd cannot grow the list.
        if (run->lines.size() == kKeptLines) run->lines.erase(run->lines.begin());
        run->lines.push_back(line);
      }
      if (line.rfind("Using interface ", 0) == 0) {
        // "Using interface " has 16 characters, so the name starts there; the search limited to
        // position 0 above makes it a prefix test.
        std::string name = line.substr(16);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        // The name becomes part of a sysfs path: an interface name only.
        std::lock_guard<std::mutex> guard(run->lock);
        // A refused name leaves the interface empty, and Statistics then reports an invalid
        // handle.
        if (IsInterfaceName(name)) run->interface = name;
      } else if (line.rfind("Serial connection established", 0) == 0) {
        report(RASCS_DeviceConnected, 0);
        report(RASCS_Authenticate, 0);
      } else if (line.rfind("local  IP address ", 0) == 0) {
        // The prefix, with its two spaces after "local", has 18 characters.
        std::string address = line.substr(18);
        while (!address.empty() && (address.back() == '\r' || address.back() == ' ')) address.pop_back();
        {
          std::lock_guard<std::mutex> guard(run->lock);
          run->address = address;
          // The state and address are stored before the reports below, so a notifier that asks for
          // them already sees the connected call.
          run->state = RASCS_Connected;
          run->connectedAt = time::Now();
        }
        report(RASCS_Authenticated, 0);
        report(RASCS_Connected, 0);
      }
    }
  }
  ::close(fd);
  int status = 0;
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> guard(run->lock);
    pid = run->pid;
  }
  // Waits for the exit without reaping: until `exited` is set the pid stays
  // pppd's, so a hang-up may still signal it.
  siginfo_t exit{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &exit, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> guard(run->lock);
    run->exited = true;
  }
  run->cv.notify_all();
  // Reaping comes after exited is set under the lock. Once reaped, the number may go to another
  // process, and HangUp must no longer signal it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by signal counts as status 1, which ErrorOfExit maps to ERROR_PORT_DISCONNECTED.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  {
    std::string last, password;
    {
      std::lock_guard<std::mutex> guard(run->lock);
      // The cause is picked from the raw lines first and filtered afterwards, so a withheld line
      // still shows that a cause was found.
      last = PppdBackend::CauseLine(run->lines);
      password = run->password;
    }
    last = LoggableLine(std::move(last), password);
    std::string text = WIFEXITED(status) ? "pppd ended with exit status " + std::to_string(code)
                                         : "pppd ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    text += last.empty() ? std::string(", no output") : ", cause: " + last;
    WriteLinkLog(std::u16string(text.begin(), text.end()));
  }
  bool wasConnected = false;
  bool stopped = false;
  {
    std::lock_guard<std::mutex> guard(run->lock);
    // Must be read before the state is overwritten below, as it decides whether the end is
    // reported as a failed dial.
    wasConnected = run->state == RASCS_Connected;
    stopped = run->stop;
    run->ended = true;
    run->state = RASCS_Disconnected;
    run->error = stopped ? 0 : PppdBackend::ErrorOfExit(code);
    // Statuses 0 and 5 map to success, which would tell the caller of a failed dial that nothing
    // went wrong; a call that never came up gets a real error instead.
    if (!wasConnected && !stopped && run->error == 0) run->error = ERROR_PORT_DISCONNECTED;
  }
  // A call that never came up ends with its error; a call that was up is
  // found gone by the status query, as RAS reports it.
  if (!wasConnected && !stopped) {
    DWORD error = 0;
    {
      std::lock_guard<std::mutex> guard(run->lock);
      error = run->error;
    }
    report(RASCS_Disconnected, error);
  }
  std::error_code ignored;
  // The files may go only now that pppd has ended, since it and the chat program read them while
  // running.
  fs::remove_all(run->directory, ignored);
}

// The caller's handle on one dial. It owns the reader thread and shares the run with it;
// destroying it hangs up.
class PppdCall : public RasCall {
 public:
  PppdCall(std::shared_ptr<PppdRun> run, int fd, DialProgress progress) : run_(std::move(run)) {
    // The thread holds its own reference to the run, so the data outlives this object when HangUp
    // detaches the thread. The capture reads run_ because the parameter has already been moved
    // from.
    thread_ = std::thread([run = run_, fd, progress = std::move(progress)] { ReadOutput(run, fd, progress); });
  }
  ~PppdCall() override { HangUp(); }

  // Ends pppd with SIGTERM, then with SIGKILL if it outlasts the waiting time, and joins the
  // reader. It may be called repeatedly and from inside the progress callback, where it returns
  // without waiting.
  DWORD HangUp() override {
    {
      std::unique_lock<std::mutex> lock(run_->lock);
      // A second call, such as the one from the destructor, sends no signal again and goes
      // straight to the thread.
      if (!run_->stop) {
        run_->stop = true;
        // The lock is held while signalling, so exited cannot turn true in between and the pid
        // still belongs to pppd.
        if (!run_->exited && run_->pid > 0) {
          ::kill(run_->pid, SIGTERM);
          // pppd ends the link and leaves; one that does not is killed. From
          // inside the notifier (the reader's own thread) nothing can be
          // awaited: the reader sees pppd end by itself.
          if (thread_.get_id() != std::this_thread::get_id() &&
              !time::WaitUntil(lock, run_->cv, time::DeadlineAfter(PppdBackend::kTerminateWaitMs),
                               [&] { return run_->exited; })) {
            ::kill(run_->pid, SIGKILL);
          }
        }
      }
    }
    // After a join or detach the thread is no longer joinable, so repeated calls do nothing here.
    // A thread joining itself would fail, hence the comparison of ids.
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // hung up from inside the notifier: the thread ends by itself
      } else {
        thread_.join();
      }
    }
    return ERROR_SUCCESS;
  }
  RASCONNSTATE State(DWORD* error) override {
    std::lock_guard<std::mutex> guard(run_->lock);
    *error = run_->error;
    return run_->state;
  }
  DWORD Statistics(DWORD* sent, DWORD* received, DWORD* durationMs) override {
    std::string interface;
    time::Ms since = 0;
    {
      std::lock_guard<std::mutex> guard(run_->lock);
      // Needs the interface name as well as the connected state, because the counters are read
      // from that interface's folder.
      if (run_->state != RASCS_Connected || run_->interface.empty()) return ERROR_INVALID_HANDLE;
      // Copied so that the counter files are read without the lock, which would otherwise hold up
      // the reader thread.
      interface = run_->interface;
      since = run_->connectedAt;
    }
    const std::string base = run_->netRoot + "/" + interface + "/statistics/";
    *sent = ReadCounter(base + "tx_bytes");
    *received = ReadCounter(base + "rx_bytes");
    *durationMs = static_cast<DWORD>(time::Now() - since);
    return ERROR_SUCCESS;
  }
  std::string ClientAddress() override {
    std::lock_guard<std::mutex> guard(run_->lock);
    return run_->state == RASCS_Connected ? run_->address : std::string();
  }

 private:
  std::shared_ptr<PppdRun> run_;
  std::thread thread_;
};

}  // namespace

// Finds the tty behind a modem's friendly name: the present modem with that name gives its
// PortName from the registry, and that is resolved to a path. Without a match the device name
// itself is tried as a port name. An empty result means no tty was found.
std::string ModemPortForDevice(const std::u16string& deviceName) {
  std::u16string portName;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MODEM, nullptr, nullptr, DIGCF_PRESENT);
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    // Stops at the first modem that yields a port. One that matches by name but has no readable
    // key or value does not end the search.
    for (DWORD i = 0; portName.empty() && SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      // The buffer starts zeroed and its size is passed one character short, so the text stays
      // terminated even if the stored value is not. The port buffer below works the same way.
      WCHAR name[256] = {};
      if (!SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<PBYTE>(name),
                                             sizeof(name) - sizeof(WCHAR), nullptr)) {
        continue;
      }
      if (deviceName != name) continue;
      HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
      if (key == INVALID_HANDLE_VALUE || key == nullptr) continue;
      WCHAR port[64] = {};
      DWORD bytes = sizeof(port) - sizeof(WCHAR);
      DWORD type = 0;
      if (RegQueryValueExW(key, u"PortName", nullptr, &type, reinterpret_cast<LPBYTE>(port), &bytes) == ERROR_SUCCESS) {
        // The literal is the device prefix \\.\, so COM12 becomes \\.\COM12.
        portName = u"\\\\.\\" + std::u16string(port);
      }
      RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  if (portName.empty()) portName = deviceName;
  const auto target = serial::detail::ParsePortName(portName, serial::detail::LookupComPort);
  if (!target || target->kind != serial::detail::PortTarget::kTty) return {};
  return target->path;
}

PppdBackend::PppdBackend() : PppdBackend(Options{}) {}

PppdBackend::PppdBackend(Options options) : options_(std::move(options)) {
  if (!options_.portFor) options_.portFor = ModemPortForDevice;
}

// The options tie in with ReadOutput: nodetach keeps pppd as the child whose pid is waited for,
// and "logfd 2" sends its messages to the standard error that Dial connects to the pipe. The
// connect command is run by a shell, so its two paths are quoted; the other words are passed as
// they stand.
std::vector<std::string> PppdBackend::CommandLine(const std::string& tty, const std::string& chatScript,
                                                  const std::string& optionsFile) const {
  const std::string program = options_.program.empty() ? FindSystemProgram("pppd") : options_.program;
  std::string chat = options_.chat.empty() ? FindSystemProgram("chat") : options_.chat;
  // A fixed path stands in when chat is not found, so its absence shows as a failing connect
  // command, not as an error from Dial.
  if (chat.empty()) chat = "/usr/sbin/chat";
  // The peers file comes first: what it sets (the privileged options) a
  // plain user's command line cannot override anyway.
  return {program,      "call",        options_.peer, tty,     "115200",
          "nodetach",   "logfd",       "2",           "noipdefault", "lock",
          "crtscts",    "connect",     ShellQuoted(chat) + " -v -f " + ShellQuoted(chatScript),
          "file",       optionsFile};
}

std::string PppdBackend::FindSystemProgram(const std::string& name) {
  for (const char* directory : {"/usr/sbin/", "/sbin/"}) {
    const std::string path = directory + name;
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted while a directory of that name
    // is not.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

// The tests run in a fixed order and the first that fails is the answer, so with both pppd and the
// peers file absent the result is kNoPppd.
PppdBackend::Readiness PppdBackend::CheckReadiness(const char* pppd, const char* peersFile, const char* tty,
                                                   const char* kernelDevice) {
  // access() answers for the real user and groups, which is whom pppd
  // checks too (it runs setuid root on behalf of its caller).
  if (pppd == nullptr || *pppd == 0 || ::access(pppd, F_OK) != 0) return Readiness::kNoPppd;
  if (::access(pppd, X_OK) != 0) return Readiness::kPppdNotRunnable;
  struct stat st {};
  if (::stat(peersFile, &st) != 0 || !S_ISREG(st.st_mode) || ::access(peersFile, R_OK) != 0) {
    return Readiness::kNoPeersFile;
  }
  if (tty == nullptr || *tty == 0 || ::access(tty, R_OK | W_OK) != 0) return Readiness::kNoPortAccess;
  if (::access(kernelDevice, F_OK) != 0) return Readiness::kNoKernelPpp;
  return Readiness::kReady;
}

DWORD PppdBackend::ErrorOfReadiness(Readiness readiness) {
  switch (readiness) {
    case Readiness::kReady: return ERROR_SUCCESS;
    case Readiness::kNoPppd: return ERROR_RASMAN_CANNOT_INITIALIZE;
    case Readiness::kPppdNotRunnable: return ERROR_NO_DIALIN_PERMISSION;
    case Readiness::kNoPeersFile: return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    case Readiness::kNoPortAccess: return ERROR_PORT_NOT_AVAILABLE;
    case Readiness::kNoKernelPpp: return ERROR_PPP_NO_PROTOCOLS_CONFIGURED;
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new value is not handled.
  return ERROR_PORT_NOT_AVAILABLE;
}

std::string PppdBackend::ExplainReadiness(Readiness readiness, const std::string& pppd, const std::string& peersFile,
                                          const std::string& tty, const std::string& kernelDevice) {
  switch (readiness) {
    case Readiness::kReady: return {};
    case Readiness::kNoPppd: return "dial-up cannot start: pppd is not installed (/usr/sbin/pppd, /sbin/pppd; package ppp)";
    case Readiness::kPppdNotRunnable:
      return "dial-up cannot start: this user may not run " + pppd + " (not in the group dip)";
    case Readiness::kNoPeersFile:
      return "dial-up cannot start: " + peersFile +
             " is missing or unreadable (the one-time set-up, scripts/install-system, has not been run)";
    case Readiness::kNoPortAccess:
      return "dial-up cannot start: this user may not read and write the modem port " +
             (tty.empty() ? std::string("(none found)") : tty);
    case Readiness::kNoKernelPpp:
      return "dial-up cannot start: the kernel has no PPP support (" + kernelDevice + " is missing)";
  }
  return {};
}

std::string PppdBackend::CauseLine(const std::vector<std::string>& lines) {
  // pppd tells why it ends in one line, then may add hints or the end of the
  // link ("Connection terminated."): a failure line beats a closing line,
  // which beats whatever came last.
  static constexpr const char* kFailure[] = {"couldn't", "could not", "can't", "cannot", "failed",  "refused",
                                             "reject",   "denied",    "requires", "unable", "error",  "no such",
                                             "not support", "unrecognized", "invalid", "timeout", "timed out"};
  static constexpr const char* kClosing[] = {"terminat", "hangup", "hung up"};
  auto matches = [](const std::string& line, const auto& words) {
    const std::string lowered = Lowered(line);
    for (const char* word : words) {
      if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
  };
  // Searches from the newest line back, so the latest failure wins. With "Connect script failed"
  // followed by "Connection terminated.", the first line is returned although it is older.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (matches(*it, kFailure)) return *it;
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (matches(*it, kClosing)) return *it;
  }
  return lines.empty() ? std::string() : lines.back();
}

// Returns an empty string for an empty number or one with a character outside the dialling set.
// Quotes, spaces and line breaks are thus kept out, any of which could change the script around
// the number.
std::string PppdBackend::ChatScript(const std::u16string& number) {
  if (number.empty()) return {};
  std::string digits;
  for (char16_t c : number) {
    const bool ok = (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'+' || (c >= u'A' && c <= u'D') ||
                    c == u',' || c == u'W' || c == u'P';
    if (!ok) return {};
    digits.push_back(static_cast<char>(c));
  }
  // The lines pair an expected answer with what to send next; the number "*99#" is sent as
  // ATD*99#. A listed ABORT answer ends the script early instead of using up the timeout.
  return "ABORT BUSY\nABORT 'NO CARRIER'\nABORT 'NO DIALTONE'\nABORT ERROR\nTIMEOUT 30\n"
         "'' AT\nOK ATD" + digits + "\nCONNECT ''\n";
}

// Writes the credentials as two pppd option lines. An empty name or password still gives a pair of
// quotes, so an empty result always means a refusal.
std::string PppdBackend::SecretsFile(const std::u16string& user, const std::u16string& password) {
  auto quoted = [](const std::u16string& text, std::string& out) {
    const std::string utf8 = Utf8(text);
    if (utf8.size() != 0 && Utf8(text).empty()) return false;
    out.push_back('"');
    for (unsigned char c : utf8) {
      // A line break in the text would end the option and start another, so control characters
      // refuse the whole file. Reading as unsigned char lets UTF-8 bytes from 0x80 up pass.
      if (c < 0x20 || c == 0x7F) return false;
      // Quotes and backslashes get a backslash in front: a"b is written as "a\"b".
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
    return true;
  };
  std::string out = "user ";
  if (!quoted(user, out)) return {};
  out += "\npassword ";
  if (!quoted(password, out)) return {};
  out += "\n";
  return out;
}

DWORD PppdBackend::ErrorOfExit(int status) {
  switch (status) {
    // Both count as an ordinary end; ReadOutput replaces the success for a call that never
    // connected.
    case 0:
    case 5: return ERROR_SUCCESS;
    case 4: return ERROR_PPP_NO_PROTOCOLS_CONFIGURED;
    case 3:
    case 6:
    case 7: return ERROR_PORT_NOT_AVAILABLE;
    case 8: return ERROR_NO_ANSWER;
    case 10: return ERROR_PPP_TIMEOUT;
    case 11:
    case 19: return ERROR_AUTHENTICATION_FAILURE;
    default: return ERROR_PORT_DISCONNECTED;
  }
}

// Returns once pppd has been started, not once the line is up; the later steps arrive through
// progress on the reader thread. call is set only on success.
DWORD PppdBackend::Dial(const DialRequest& request, DialProgress progress, std::unique_ptr<RasCall>& call) {
  const std::string tty = options_.portFor(request.deviceName);
  const std::string program = options_.program.empty() ? FindSystemProgram("pppd") : options_.program;
  const std::string peersFile = options_.peersDirectory + "/" + options_.peer;
  const Readiness readiness =
      CheckReadiness(program.c_str(), peersFile.c_str(), tty.c_str(), options_.kernelDevice.c_str());
  if (readiness != Readiness::kReady) {
    const std::string why = ExplainReadiness(readiness, program, peersFile, tty, options_.kernelDevice);
    WriteLinkLog(platform::detail::FromUtf8Lenient(why));
    return ErrorOfReadiness(readiness);
  }
  const std::string chat = ChatScript(request.phoneNumber);
  const std::string secrets = SecretsFile(request.userName, request.password);
  // Both texts are checked before anything is created, so a refusal here has nothing to clean up.
  if (chat.empty() || secrets.empty()) return ERROR_INVALID_PARAMETER;

  auto run = std::make_shared<PppdRun>();
  run->netRoot = options_.netRoot;
  // Kept only so that LoggableLine can recognise the password in pppd's output.
  run->password = Utf8(request.password);
  run->directory = MakePrivateDirectory(options_.workRoot);
  if (run->directory.empty()) return ERROR_PORT_NOT_AVAILABLE;
  const std::string chatFile = run->directory + "/chat";
  const std::string optionsFile = run->directory + "/options";
  std::error_code ignored;
  if (!WriteFile0600(chatFile, chat) || !WriteFile0600(optionsFile, secrets)) {
    fs::remove_all(run->directory, ignored);
    return ERROR_PORT_NOT_AVAILABLE;
  }

  // A wrapper, when set, comes first and so becomes the program that is started, with pppd and its
  // options as arguments.
  std::vector<std::string> args = options_.wrapper;
  for (std::string& a : CommandLine(tty, chatFile, optionsFile)) args.push_back(std::move(a));
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must not change until the spawn is done.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe[2];
  // With O_CLOEXEC the child keeps only the copies made as its outputs 1 and 2. A write end left
  // open in another process would keep the reader from ever seeing the end of the pipe.
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    fs::remove_all(run->directory, ignored);
    return ERROR_PORT_NOT_AVAILABLE;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored and blocked signals are inherited across a spawn. They are reset here so that the
  // SIGTERM sent by HangUp takes effect whatever the calling program had set.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // Never through PATH: the program is an absolute path found above.
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe[1]);
  if (rc != 0) {
    ::close(pipe[0]);
    fs::remove_all(run->directory, ignored);
    // posix_spawn returns the error number itself, so rc is turned into text and errno is not
    // consulted.
    const std::string why = "dial-up cannot start: " + args[0] + " could not be run: " + std::strerror(rc);
    WriteLinkLog(platform::detail::FromUtf8Lenient(why));
    return ERROR_PORT_NOT_AVAILABLE;
  }
  // Set before PppdCall starts the reader thread, so no lock is needed yet.
  run->pid = pid;
  // From here the reader thread owns the read end of the pipe and the removal of the directory, so
  // nothing is cleaned up below.
  call = std::make_unique<PppdCall>(run, pipe[0], std::move(progress));
  return ERROR_SUCCESS;
}

}  // namespace platform::net
