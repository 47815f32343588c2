/*
 * Turns what a check reports into lines of one kind character, a text and a newline, written
 * straight to a descriptor. Stages, warnings, failures, summaries and info go out at once, while
 * figures, block sizes and rates are gathered in memory and sent by finish(), which closes with
 * the Done line. One mutex guards the gathered state and the writing; send() does not take it
 * itself, so its callers must hold it.
 */
#include "tools/validate/check_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace hosttool {

namespace {

constexpr int kLargestCountedBlock = 1 << 16;
constexpr std::size_t kCountedRates = 4096;

}  // namespace

CheckReporter::CheckReporter(int fd) : fd_(fd), blockSizes_(kLargestCountedBlock + 1, false) {
    sampleRates_.reserve(kCountedRates);
}

void CheckReporter::send(ReportLine kind, const std::string& text) {
    std::string line(1, static_cast<char>(kind));
    line += text;
    // A line break inside the text would be read as the end of the line. Tabs stay, as they part
    // key from value.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the parent is gone; nobody is listening
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

void CheckReporter::stage(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    stage_ = what;
    send(ReportLine::Stage, what);
}

std::string CheckReporter::currentStage() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stage_;
}

void CheckReporter::warn(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    send(ReportLine::Warning, what);
}

void CheckReporter::failed(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    failed_ = true;
    send(ReportLine::Failure, what);
}

void CheckReporter::fail(const std::string& what) {
    // failed() takes and releases the mutex, which is not recursive, so fail() must not hold it
    // here. A second failure still throws but sends no line.
    failed(what);
    throw CheckFailed();
}

void CheckReporter::summary(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    send(ReportLine::Summary, what);
}

void CheckReporter::info(const std::string& key, const std::string& value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    send(ReportLine::Info, key + "\t" + value);
}

void CheckReporter::info(const std::string& key, std::int64_t value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    send(ReportLine::NumberInfo, key + "\t" + std::to_string(value));
}

void CheckReporter::add(const char* figure, std::int64_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    figures_[figure] += count;
}

void CheckReporter::blockSize(int frames) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (frames >= 0 && frames <= kLargestCountedBlock) blockSizes_[static_cast<std::size_t>(frames)] = true;
}

void CheckReporter::sampleRate(double rate) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The limit keeps push_back within the room reserved by the constructor, so it does not
    // allocate.
    if (std::find(sampleRates_.begin(), sampleRates_.end(), rate) == sampleRates_.end() &&
        sampleRates_.size() < kCountedRates)
        sampleRates_.push_back(rate);
}

void CheckReporter::finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, count] : figures_) send(ReportLine::Figure, name + "\t" + std::to_string(count));
    for (std::size_t frames = 0; frames < blockSizes_.size(); ++frames)
        if (blockSizes_[frames]) send(ReportLine::BlockSize, std::to_string(frames));
    char text[64];
    for (const double rate : sampleRates_) {
        // Seventeen digits bring a double back unchanged, so the parent's set holds the very rate
        // that was used; 44100 goes out as 44100.
        std::snprintf(text, sizeof text, "%.17g", rate);
        send(ReportLine::SampleRate, text);
    }
    send(ReportLine::Done, "");
}

}  // namespace hosttool
