// Runs the media player's operations from lines on standard input, and prints its callbacks.

#include <cinttypes>
#include <cstdio>
#include <iostream>

#include "zorev/framework/media_player.h"

namespace {

using quarn::IMediaPlayer;

class Printer : public IMediaPlayer::Delegate {
  void onStatusUpdated(const IMediaPlayer::PlayStatus&, const IMediaPlayer::AudioItem&) override {}
  void onAudioFormatUpdated(const IMediaPlayer::AudioFormat&) override {}
  void onPlaybackError(const IMediaPlayer::PlaybackError&) override {}
  void onPlaybackCompleted(bool has_next) override { std::printf("onPlaybackCompleted(%d)\n", has_next); }
  void onRequestNextMedia() override { std::puts("onRequestNextMedia()"); }
  void onProgressUpdated(uint64_t position_ms, uint64_t) override {
    std::printf("onProgressUpdated(%" PRIu64 ")\n", position_ms);
  }
};

// Starting from failure means that a word matching no operation is answered as failed. The
// argument is read inside the matching branch, so "play" and "stop" take one word from the input,
// while "seekTo 5000" takes two.
bool run(IMediaPlayer& player, const std::string& operation) {
  const auto argument = [] {
    std::string word;
    std::cin >> word;
    return word;
  };
  auto status = quarn::status_t::kFailure;
  if (operation == "prepare") status = player.prepare({.url = argument()});
  if (operation == "prepareNext") status = player.prepareNext({.url = argument()});
  if (operation == "seekTo") status = player.seekTo(std::stoull(argument()));
  if (operation == "play") status = player.play();
  if (operation == "stop") status = player.stop();
  return status == quarn::status_t::kSuccess;
}

}  // namespace

int main() {
  // Output to a pipe is fully buffered by default. Line buffering lets a program that drives this
  // one read each callback and answer when its line is complete.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Printer printer;
  // The printer is declared before the player pointer, so it is destroyed after it, and it is
  // still alive when disconnect() is called below.
  const auto player = quarn::getMediaPlayerInstance();
  player->init();
  player->connect(&printer);
  for (std::string operation; std::cin >> operation;) {
    std::puts(run(*player, operation) ? "answer: ok" : "answer: failed");
  }
  player->disconnect();
  player->deinit();
}
