#pragma once
// The transfer behind one download request: the threaded HTTP transfer (DownloadHandlerHWR), the
// engine web-request transfer (DownloadHandlerUWR), or a test's scripted one. A handler is made
// for one request, which owns it; it never outlives that request.
//
// When a transfer ends, its handler sets the request's `error` (the transfer's error text, or
// empty) and calls the request's VerifyContent, on the main thread.
//
// Main thread only (a handler's own worker threads are its business).
#include <chrono>

namespace REVudid {

class IDownloadHandler {
 public:
  virtual ~IDownloadHandler() = default;

  // Begins transferring the request's content.
  virtual void OnStart() = 0;
  // True suspends the transfer, false resumes it.
  virtual void OnPause(bool paused) = 0;
  // The per-step poll: true while the transfer runs or is paused, false once it has ended or when
  // the request is neither progressing nor paused.
  virtual bool Update() = 0;
  // Stops for good.
  virtual void OnCancel() = 0;

  // For DownloadRequest::WaitForCompletion, which drives a request without frames: whether this
  // transfer moves on without frames, and a wait of at most `most` until it may have (false when
  // nothing runs that could move it on).
  virtual bool CanWaitOffFrames() const { return false; }
  virtual bool WaitForProgress(std::chrono::milliseconds most) {
    (void)most;
    return false;
  }
};

}  // namespace REVudid
