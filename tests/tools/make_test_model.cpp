// Writes a tiny English-only recognition model in whisper.cpp's ggml model file format,
// filled with seeded random weights. whisper-server loads it in well under a second and
// answers transcription requests with it (the text is gibberish), which lets the tests run
// the real server without downloading a real model. With --tiny it has the shape of the
// published tiny.en model instead (about 75 MB), so that whisper-server does a real model's
// work on it, for measurements.
//
// Usage: deziv_make_test_model [--tiny] <output file>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::uint32_t kFileMagic = 0x67676d6c;  // "ggml", little-endian

// The English-only vocabulary size: whisper.cpp derives the special token ids (end of text,
// start of transcript, timestamps) from it, so it must match a real English model.
constexpr std::int32_t kVocabSize = 51864;
// Ordinary text tokens stored in the file; the loader names the special tokens above them.
constexpr std::int32_t kTextTokens = 50256;

struct HyperParams {
  std::int32_t n_vocab = kVocabSize;
  std::int32_t n_audio_ctx = 1500;  // 30 s of 10 ms mel frames after the stride-2 convolution
  std::int32_t n_audio_state = 64;
  std::int32_t n_audio_head = 1;
  std::int32_t n_audio_layer = 1;
  std::int32_t n_text_ctx = 448;
  std::int32_t n_text_state = 64;
  std::int32_t n_text_head = 1;
  std::int32_t n_text_layer = 1;
  std::int32_t n_mels = 80;
  std::int32_t ftype = 1;  // large matrices in 16-bit floats, like the published models
};

constexpr std::int32_t kMelFftBins = 201;  // 1 + 400 / 2

enum class TensorType : std::int32_t { F32 = 0, F16 = 1 };

// IEEE 754 binary16 from binary32, round to nearest even; covers the small weights written here.
std::uint16_t to_half(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xffu) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7fffffu;
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000u;
    const int shift = 14 - exponent;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

class ModelWriter {
 public:
  explicit ModelWriter(std::ostream& out) : out_(out) {}

  template <typename T>
  void put(T value) {
    out_.write(reinterpret_cast<const char*>(&value), sizeof value);
  }

  void put_bytes(const std::string& text) { out_.write(text.data(), std::streamsize(text.size())); }

  enum class Fill { Random, Ones, Zeros };

  // One tensor record: dimension count, name length, type, dimensions (fastest first), name,
  // then the elements.
  void tensor(const std::string& name, std::vector<std::int32_t> dims, TensorType type,
              Fill fill = Fill::Random) {
    put(static_cast<std::int32_t>(dims.size()));
    put(static_cast<std::int32_t>(name.size()));
    put(static_cast<std::int32_t>(type));
    std::int64_t count = 1;
    for (auto dim : dims) {
      put(dim);
      count *= dim;
    }
    put_bytes(name);
    std::normal_distribution<float> weight(0.0f, 0.02f);
    for (std::int64_t i = 0; i < count; ++i) {
      const float value = fill == Fill::Ones ? 1.0f : fill == Fill::Zeros ? 0.0f : weight(random_);
      if (type == TensorType::F16) {
        put(to_half(value));
      } else {
        put(value);
      }
    }
  }

  float uniform() { return std::uniform_real_distribution<float>(0.0f, 0.01f)(random_); }

 private:
  std::ostream& out_;
  std::mt19937 random_{20240611};
};

// Mirrors the layout the decoder relies on: the printable ASCII characters first and a lone
// space at 220 (whisper.cpp looks that one up by text); every other token is a short distinct
// lower-case word, so transcripts stay printable.
std::string token_text(std::int32_t id) {
  constexpr std::int32_t kPrintable = '~' - '!' + 1;
  if (id < kPrintable) return std::string(1, static_cast<char>('!' + id));
  if (id == 220) return " ";
  std::string word = " ";
  do {
    word += static_cast<char>('a' + id % 26);
    id /= 26;
  } while (id > 0);
  return word;
}

void write_block(ModelWriter& w, const std::string& block, std::int32_t state, TensorType wtype,
                 bool cross) {
  using Fill = ModelWriter::Fill;
  auto attention = [&](const std::string& attn) {
    w.tensor(block + attn + "_ln.weight", {state}, TensorType::F32, Fill::Ones);
    w.tensor(block + attn + "_ln.bias", {state}, TensorType::F32, Fill::Zeros);
    w.tensor(block + attn + ".query.weight", {state, state}, wtype);
    w.tensor(block + attn + ".query.bias", {state}, TensorType::F32);
    w.tensor(block + attn + ".key.weight", {state, state}, wtype);
    w.tensor(block + attn + ".value.weight", {state, state}, wtype);
    w.tensor(block + attn + ".value.bias", {state}, TensorType::F32);
    w.tensor(block + attn + ".out.weight", {state, state}, wtype);
    w.tensor(block + attn + ".out.bias", {state}, TensorType::F32);
  };
  attention("attn");
  if (cross) attention("cross_attn");
  w.tensor(block + "mlp_ln.weight", {state}, TensorType::F32, Fill::Ones);
  w.tensor(block + "mlp_ln.bias", {state}, TensorType::F32, Fill::Zeros);
  w.tensor(block + "mlp.0.weight", {state, 4 * state}, wtype);
  w.tensor(block + "mlp.0.bias", {4 * state}, TensorType::F32);
  w.tensor(block + "mlp.2.weight", {4 * state, state}, wtype);
  w.tensor(block + "mlp.2.bias", {state}, TensorType::F32);
}

// The published tiny.en model's dimensions.
HyperParams tiny_shape() {
  HyperParams hp;
  hp.n_audio_state = hp.n_text_state = 384;
  hp.n_audio_head = hp.n_text_head = 6;
  hp.n_audio_layer = hp.n_text_layer = 4;
  return hp;
}

void write_model(std::ostream& out, const HyperParams& hp) {
  using Fill = ModelWriter::Fill;
  ModelWriter w(out);

  w.put(kFileMagic);
  for (auto value :
       {hp.n_vocab, hp.n_audio_ctx, hp.n_audio_state, hp.n_audio_head, hp.n_audio_layer,
        hp.n_text_ctx, hp.n_text_state, hp.n_text_head, hp.n_text_layer, hp.n_mels, hp.ftype}) {
    w.put(value);
  }

  w.put(hp.n_mels);
  w.put(kMelFftBins);
  for (int i = 0; i < hp.n_mels * kMelFftBins; ++i) w.put(w.uniform());

  w.put(kTextTokens);
  for (std::int32_t id = 0; id < kTextTokens; ++id) {
    const std::string text = token_text(id);
    w.put(static_cast<std::uint32_t>(text.size()));
    w.put_bytes(text);
  }

  const auto wtype = TensorType::F16;
  const auto conv_type = TensorType::F16;
  const std::int32_t audio = hp.n_audio_state;
  const std::int32_t text = hp.n_text_state;

  w.tensor("encoder.positional_embedding", {audio, hp.n_audio_ctx}, TensorType::F32);
  w.tensor("encoder.conv1.weight", {3, hp.n_mels, audio}, conv_type);
  w.tensor("encoder.conv1.bias", {1, audio}, TensorType::F32);
  w.tensor("encoder.conv2.weight", {3, audio, audio}, conv_type);
  w.tensor("encoder.conv2.bias", {1, audio}, TensorType::F32);
  w.tensor("encoder.ln_post.weight", {audio}, TensorType::F32, Fill::Ones);
  w.tensor("encoder.ln_post.bias", {audio}, TensorType::F32, Fill::Zeros);
  for (int layer = 0; layer < hp.n_audio_layer; ++layer) {
    write_block(w, "encoder.blocks." + std::to_string(layer) + ".", audio, wtype, false);
  }

  w.tensor("decoder.positional_embedding", {text, hp.n_text_ctx}, TensorType::F32);
  w.tensor("decoder.token_embedding.weight", {text, hp.n_vocab}, wtype);
  w.tensor("decoder.ln.weight", {text}, TensorType::F32, Fill::Ones);
  w.tensor("decoder.ln.bias", {text}, TensorType::F32, Fill::Zeros);
  for (int layer = 0; layer < hp.n_text_layer; ++layer) {
    write_block(w, "decoder.blocks." + std::to_string(layer) + ".", text, wtype, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool tiny = argc == 3 && std::string(argv[1]) == "--tiny";
  if (argc != 2 && !tiny) {
    std::cerr << "usage: " << argv[0] << " [--tiny] <output file>\n";
    return 2;
  }
  const std::filesystem::path target = argv[argc - 1];
  const std::filesystem::path partial = target.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::cerr << "couldn't create " << partial << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    write_model(out, tiny ? tiny_shape() : HyperParams{});
    out.flush();
    if (!out) {
      std::cerr << "couldn't write " << partial << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, target, error);
  if (error) {
    std::cerr << "couldn't move the model to " << target << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
