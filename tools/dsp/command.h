#pragma once

// What dsptool's commands share. A command returns the tool's exit status; a failed exchange ends it with
// the link's errno.

#include <chrono>
#include <functional>
#include <span>

#include "utility/bytes.h"
#include "utility/dsp_link.h"

namespace orvik {

// The words after the command's name.
using Arguments = std::span<char* const>;

// Prints the message through perror and returns EINVAL.
int Refuse(const char* message);
// Prints the path through perror and returns errno.
int FileFailure(const char* path);

// Complains on standard error about an argument that is no number.
std::optional<uint32_t> NumberArgument(const char* text, int base = 10);

void PrintStatusAndValue(const DspAnswer& answer);

// Shows a mark at once, although its line is unfinished.
void PrintProgress(const char* mark);

void Wait(std::chrono::milliseconds time);

// `words` followed by the bytes, one in each word.
DspWords WithBytes(DspWords words, ByteView bytes);

// The DSP accepts data by answering zeros.
bool SumIsZero(std::span<const uint32_t> words);

// Repeats an exchange, each time after the pause, until `finished` accepts its value word, and gives that
// value. There is no limit: giving up could break a firmware load that would have succeeded.
std::optional<int32_t> Poll(DspLink& dsp, uint32_t command, std::chrono::milliseconds pause,
                            const std::function<bool(int32_t value)>& finished);

}  // namespace orvik
