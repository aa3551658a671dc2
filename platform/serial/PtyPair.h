// A pseudo-terminal for integration tests and benchmarks: the slave is the
// port under test (open it by SlavePath or Path), the master is the far end,
// written and read raw by the test. Closing the master hangs the slave up,
// which the port sees as the device going away.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::serial {

class PtyPair {
 public:
  // Creates the pty, its line raw; throws std::system_error on failure.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  std::u16string Path() const;

  // Writes all bytes to the master, waiting up to realLimit of real time for
  // the slave to take them; the number written.
  std::size_t WriteMaster(std::string_view bytes, std::chrono::milliseconds realLimit = std::chrono::seconds(5));
  // Reads up to max bytes from the master, waiting up to realLimit of real
  // time for the first; what arrived (empty when nothing did).
  std::string ReadMaster(std::size_t max, std::chrono::milliseconds realLimit);
  // As ReadMaster into a buffer; the number of bytes read.
  std::size_t ReadMaster(void* buffer, std::size_t max, std::chrono::milliseconds realLimit);
  // As ReadMaster, for a server that has just answered and expects nothing
  // before the other side has read the answer: waits for bytes first instead
  // of trying a read that would find none.
  std::size_t AwaitMaster(void* buffer, std::size_t max, std::chrono::milliseconds realLimit);
  // Waits without a time limit for bytes from the slave side and reads up to
  // max of them: the number read, 0 once Interrupt was called (or the master
  // is closed). While no one holds the slave open it waits for an opener on
  // the slave's device node (inotify), so an idle server takes no time.
  // onHangUp, when given, is called each time the wait finds no one holding
  // the slave (its last opener closed it, or no one opened it yet): what a
  // modem sees as DTR dropped.
  std::size_t ReadMasterUntilInterrupted(void* buffer, std::size_t max, const std::function<void()>& onHangUp = {});
  // Ends the current and every later ReadMasterUntilInterrupted; callable
  // from any thread.
  void Interrupt();
  // Hangs the slave up.
  void CloseMaster();
  // Takes the slave line out of the exclusive use (TIOCEXCL) an opener left
  // it in: a real line forgets it when its last user closes it, a pty keeps
  // it while the master is open. Once it is set only a process with
  // CAP_SYS_ADMIN may open the slave to clear it: false when that failed.
  bool ClearSlaveExclusive();
  // The slave line's rate as termios holds it (0 for a rate not in 300 to
  // 921600): what SetCommState on the slave reached.
  unsigned long SlaveBaudRate() const;

  // The slave opened raw and blocking, without the platform layer: the
  // baseline that benchmarks compare the port with.
  class RawSlave {
   public:
    explicit RawSlave(const std::string& path);
    ~RawSlave();
    RawSlave(const RawSlave&) = delete;
    RawSlave& operator=(const RawSlave&) = delete;
    // read(2) once; bytes read, 0 at hang-up or error.
    std::size_t ReadSome(void* buffer, std::size_t max);
    // write(2) until all is written; false on error.
    bool WriteAll(const void* data, std::size_t n);

   private:
    int fd_;
  };

 private:
  int master_;
  int wake_ = -1;     // eventfd that Interrupt signals
  int openers_ = -1;  // inotify watching the slave's node for opens
  std::string slavePath_;
};

}  // namespace platform::serial
