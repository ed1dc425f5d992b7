#pragma once

// An ALSA playback stream driven by its own thread: every period it asks the
// data callback for samples and writes them. Underruns and suspends are
// recovered in place; anything else (a device that went away) ends the
// stream through the error callback.

#include <atomic>
#include <thread>
#include <vector>

#include "playback/alsa_pcm.hpp"
#include "playback/audio_output.hpp"

namespace deziv {

class AlsaOutputStream : public OutputStream {
 public:
  // Configures `device` for `config` and starts playing.
  static Result<std::unique_ptr<OutputStream>> open(const std::string& device,
                                                    const OutputConfig& config,
                                                    OutputDataCallback on_data,
                                                    OutputErrorCallback on_error);
  ~AlsaOutputStream() override;

 private:
  AlsaOutputStream(AlsaPcm pcm, std::string device, OutputConfig config,
                   snd_pcm_uframes_t period_frames, OutputDataCallback on_data,
                   OutputErrorCallback on_error);

  void run();
  // Writes one period from the data callback; false after a fatal error.
  bool write_period(std::vector<unsigned char>& buffer);
  // Handles a failed ALSA call: true when the stream can go on.
  bool recover(int err, const char* during);
  void report_failure(const std::string& message);

  AlsaPcm pcm_;
  std::string device_;
  OutputConfig config_;
  snd_pcm_uframes_t period_frames_;
  std::size_t bytes_per_sample_;
  OutputDataCallback on_data_;
  OutputErrorCallback on_error_;
  int recoveries_in_a_row_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace deziv
