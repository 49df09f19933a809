/*
 * Records start in start(), which opens the file, writes the pcap header to it and then hooks
 * record() into the ports. From then on record() adds whole packets to buffer_, and flush() moves
 * the buffer to the file. Two sets of counts run side by side: summary_ includes what is still
 * buffered, while in_file_ and datagrams_in_file_ hold what the last complete flush left on disk,
 * the point a failed write falls back to. end_writing() only stops taking records; the hook and
 * the descriptor stay until stop().
 */
#include "hpr/link_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sna/ip_ports.h"
#include "sna/pcap.h"

namespace tavrin::hpr {
namespace {

// Records gather here before they go to the file in one write.
constexpr std::size_t kBufferBytes = 64 * 1024;

// Reads errno, so it must run before any other system call can change it.
std::string why(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// Opens the file as the request says; -1, with why, when it cannot be used.
int open_file(const CaptureRequest& request, std::string& error) {
  const std::string& path = request.path;
  if (path.empty() || path.front() != '/') {
    error = "the trace file must be an absolute path: " + path;
    return -1;
  }
  // O_NONBLOCK: a FIFO with no reader is refused here rather than holding the node.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK |
                    (request.overwrite ? O_TRUNC : O_EXCL);
  // Without overwrite, O_EXCL makes an existing name fail with EEXIST, which gets its own message
  // below.
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    error = errno == EEXIST ? path + ": the file exists (overwrite it, or name another)"
                            : why(path, "cannot create");
    return -1;
  }
  // The check is made on the descriptor, not the path, so it concerns the very file that was
  // opened.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    ::close(fd);
    return -1;
  }
  // A file that existed keeps its mode through O_TRUNC: a trace is read by its owner only.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    // The message is built before close, which could change errno.
    error = why(path, "cannot make it private");
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<LinkCapture> LinkCapture::start(UdpPorts& ports, const Endpoint& partner,
                                                const CaptureRequest& request, Stopped stopped,
                                                std::string& error) {
  if (request.max_bytes < kLeastCaptureBytes || request.max_bytes > kMostCaptureBytes) {
    error = "a trace's size limit is " + std::to_string(kLeastCaptureBytes) + " to " +
            std::to_string(kMostCaptureBytes) + " bytes";
    return nullptr;
  }
  const int fd = open_file(request, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<LinkCapture> capture(
      new LinkCapture(ports, partner, fd, request, std::move(stopped)));
  // Only the pcap header is in the buffer here, so a file that takes no data is refused before
  // tracing begins. On failure the unique_ptr's destructor closes the descriptor.
  if (!capture->flush()) {
    error = capture->summary_.write_error;
    return nullptr;
  }
  LinkCapture* self = capture.get();
  // The hook holds a bare pointer, which stays valid because stop(), also run by the destructor,
  // removes the hook first.
  ports.set_trace(partner, [self](const TracedDatagram& d) { self->record(d); });
  return capture;
}

LinkCapture::LinkCapture(UdpPorts& ports, Endpoint partner, int fd, const CaptureRequest& request,
                         Stopped stopped)
    : ports_(ports), partner_(std::move(partner)), fd_(fd), stopped_(std::move(stopped)) {
  summary_.path = request.path;
  summary_.max_bytes = request.max_bytes;
  summary_.writing = true;
  buffer_ = sna::pcap_file_header();
  summary_.bytes = buffer_.size();
  buffer_.reserve(kBufferBytes);
}

LinkCapture::~LinkCapture() { stop(); }

CaptureSummary LinkCapture::stop() {
  // fd_ is -1 once stopped, so a second call goes straight to the summary.
  if (fd_ >= 0) {
    ports_.set_trace(partner_, {});
    if (summary_.writing) flush();
    summary_.writing = false;
    if (::close(fd_) != 0 && summary_.write_error.empty()) {
      summary_.write_error = why(summary_.path, "cannot close");
    }
    fd_ = -1;
  }
  return summary_;
}

void LinkCapture::record(const TracedDatagram& d) {
  // After end_writing() the hook is still set and datagrams still arrive; they are dropped here.
  if (!summary_.writing) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  const sna::Bytes packet = sna::pcap_record(
      {static_cast<std::uint32_t>(us / 1000000), static_cast<std::uint32_t>(us % 1000000),
       d.source.to_bytes(), d.destination.to_bytes(), d.source_port, d.destination_port,
       sna::precedence_tos(d.port_offset), d.payload},
      next_ip_id_++);
  // A datagram too large for an IPv4 packet cannot have been on the line; it is passed over.
  if (packet.empty()) return;
  // summary_.bytes counts buffered records too. With a limit of 4096 and 4000 bytes so far, a
  // packet of 96 is taken and one of 97 ends the trace.
  if (summary_.bytes + packet.size() > summary_.max_bytes) {
    summary_.full = true;
    end_writing();
    return;
  }
  // The flush comes before the insert, so the buffer holds whole records each time it is written
  // and in_file_ falls on a record's end.
  if (buffer_.size() + packet.size() > kBufferBytes && !flush()) {
    end_writing();
    return;
  }
  buffer_.insert(buffer_.end(), packet.begin(), packet.end());
  summary_.bytes += packet.size();
  ++summary_.datagrams;
}

bool LinkCapture::flush() {
  std::size_t done = 0;
  // write may take only part of the buffer; the loop goes on from where it stopped.
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      summary_.write_error = why(summary_.path, "cannot write");
      // Back to the last whole record, so that what the file has still reads.
      if (::ftruncate(fd_, static_cast<off_t>(in_file_)) != 0) {
        summary_.write_error += " (and cannot cut it back to its last whole record)";
      }
      // The summary drops the records that were lost with the buffer, so its counts match the file
      // after the cut.
      summary_.bytes = in_file_;
      summary_.datagrams = datagrams_in_file_;
      buffer_.clear();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  in_file_ = summary_.bytes;
  datagrams_in_file_ = summary_.datagrams;
  buffer_.clear();
  return true;
}

void LinkCapture::end_writing() {
  // After a failed write the buffer is already empty; only a full trace has records left to save.
  if (summary_.full) flush();
  summary_.writing = false;
  if (stopped_) stopped_(summary_);
}

}  // namespace tavrin::hpr
