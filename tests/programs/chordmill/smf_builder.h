#pragma once
// Builds small Standard MIDI Files byte by byte for the fixtures.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct SmfTrack {
  std::string bytes;
  uint32_t lastTime = 0;

  // An event at an absolute time (never earlier than the previous one).
  SmfTrack& at(uint32_t time, std::initializer_list<int> data);
  SmfTrack& meta(uint32_t time, int type, const std::string& text);
  SmfTrack& end(uint32_t time);
};

// Format 1 (0 for one track) with the given division.
std::string buildSmf(const std::vector<SmfTrack>& tracks, int division, int format = -1);
