// The MIDI file reader of formats/ on the files named on the command line: the file's structure
// alone (ParseMidiFile) and with the content a song is made of (ReadMidiFile), in process, the
// bytes already read. With --read FILE... it reads each file from disk once and exits, so that
// bench/midi_file_reader_bench.sh can time it as a process beside `midicsv FILE`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/midi_file_reader.h"

namespace {

std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads every file as the import does (its bytes, then its content); 1 when one is refused.
int ReadOnce(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    midi_file::MidiFileContent content;
    std::string reason;
    if (!midi_file::ReadMidiFile(FileBytes(paths[i]), content, reason)) {
      std::fprintf(stderr, "%s: %s\n", paths[i], reason.c_str());
      status = 1;
    }
  }
  return status;
}

void BM_Parse(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    midi_file::File file;
    std::string reason;
    if (!midi_file::ParseMidiFile(bytes, file, reason)) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(file.tracks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadContent(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    midi_file::MidiFileContent content;
    std::string reason;
    if (!midi_file::ReadMidiFile(bytes, content, reason)) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(content.events.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--read") == 0) return ReadOnce(argc - 2, argv + 2);
  benchmark::Initialize(&argc, argv);
  std::vector<std::vector<uint8_t>> files;
  files.reserve(argc);
  for (int i = 1; i < argc; ++i) {
    files.push_back(FileBytes(argv[i]));
    std::string name = std::filesystem::path(argv[i]).filename().string();
    benchmark::RegisterBenchmark(("Parse/" + name).c_str(), BM_Parse, files.back());
    benchmark::RegisterBenchmark(("ReadContent/" + name).c_str(), BM_ReadContent, files.back());
  }
  if (files.empty()) std::fprintf(stderr, "give MIDI files to read\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
