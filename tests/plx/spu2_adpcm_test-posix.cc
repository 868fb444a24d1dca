// ADPCM block decoding against FFmpeg's "adpcm_psx" decoder, which reads the same 16-byte block format.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "plx/iop/spu2.h"

namespace {

using Block = std::array<std::uint8_t, 16>;

// Decodes a mono stream of blocks with FFmpeg; one decoder for the whole stream keeps its history.
std::vector<std::int16_t> ffmpegDecode(const std::vector<Block>& blocks) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_PSX);
    EXPECT_NE(codec, nullptr);
    if (codec == nullptr) return {};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    av_channel_layout_default(&context->ch_layout, 1);
    context->sample_rate = 48000;
    context->block_align = 16;
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::int16_t> samples;
    for (const Block& block : blocks) {
        EXPECT_EQ(av_new_packet(packet, 16), 0);
        std::memcpy(packet->data, block.data(), 16);
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            const auto* planar = reinterpret_cast<const std::int16_t*>(frame->extended_data[0]);
            samples.insert(samples.end(), planar, planar + frame->nb_samples);
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return samples;
}

std::vector<std::int16_t> modelDecode(const std::vector<Block>& blocks, std::int32_t s1 = 0, std::int32_t s2 = 0) {
    std::vector<std::int16_t> samples;
    for (const Block& block : blocks) {
        std::uint16_t words[8];
        std::memcpy(words, block.data(), 16);
        std::int16_t out[28];
        plx::iop::detail::decodeSpu2AdpcmBlock(words, s1, s2, out);
        samples.insert(samples.end(), out, out + 28);
    }
    return samples;
}

int nibbleOf(const Block& block, int i) { return (block[2 + i / 2] >> (4 * (i % 2))) & 0xF; }

constexpr std::int32_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Random blocks; the nibbles are steered so that the decoded signal stays well inside 16 bits, where
// FFmpeg (which does not clamp) and the hardware agree on the meaning of every sample.
std::vector<Block> steeredBlocks(int filter, int shift, int count, std::mt19937& random) {
    std::vector<Block> blocks;
    std::int32_t s1 = 0, s2 = 0;
    for (int b = 0; b < count; ++b) {
        Block block{};
        block[0] = static_cast<std::uint8_t>(shift | filter << 4);
        block[1] = static_cast<std::uint8_t>(random() % 7);  // FFmpeg mutes blocks whose flags are 7
        for (int i = 0; i < 28; ++i) {
            const std::int32_t prediction = (kFilters[filter][0] * s1 + kFilters[filter][1] * s2) >> 6;
            int nibble = static_cast<int>(random() & 0xF);
            auto value = [&](int n) { return (static_cast<std::int16_t>(n << 12) >> shift) + prediction; };
            if (value(nibble) > 20000 || value(nibble) < -20000) {
                int best = 0;
                for (int n = 0; n < 16; ++n)
                    if (std::abs(value(n)) < std::abs(value(best))) best = n;
                nibble = best;
            }
            block[2 + i / 2] |= static_cast<std::uint8_t>(nibble << (4 * (i % 2)));
            s2 = s1;
            s1 = value(nibble);
        }
        blocks.push_back(block);
    }
    return blocks;
}

TEST(Spu2Adpcm, FilterZeroMatchesFfmpegExactlyForEveryShift) {
    std::mt19937 random(1);
    std::vector<Block> blocks;
    for (int shift = 0; shift <= 12; ++shift)
        for (int b = 0; b < 8; ++b) {
            Block block{};
            block[0] = static_cast<std::uint8_t>(shift);
            for (int i = 2; i < 16; ++i) block[i] = static_cast<std::uint8_t>(random());
            blocks.push_back(block);
        }
    const std::vector<std::int16_t> expected = ffmpegDecode(blocks);
    ASSERT_EQ(expected.size(), blocks.size() * 28);
    EXPECT_EQ(modelDecode(blocks), expected);
}

// FFmpeg predicts with (c0*s1 + c1*s2) / 64, truncating toward zero; the hardware adds 32 and shifts
// right by 6, rounding to nearest. A small example: filter 1 after a first sample of 1 predicts
// 60 / 64: FFmpeg gives 0, the hardware 1.
TEST(Spu2Adpcm, RoundingDifferenceWithFfmpegOnASmallExample) {
    Block block{};
    block[0] = 0x1C;  // filter 1, shift 12
    block[2] = 0x01;  // samples 1, 0, 0, ...
    const std::vector<std::int16_t> ffmpeg = ffmpegDecode({block});
    const std::vector<std::int16_t> model = modelDecode({block});
    ASSERT_EQ(ffmpeg.size(), 28u);
    EXPECT_EQ(ffmpeg[0], 1);
    EXPECT_EQ(model[0], 1);
    EXPECT_EQ(ffmpeg[1], 0);  // 60 / 64
    EXPECT_EQ(model[1], 1);   // (60 + 32) >> 6
}

// For filters 1 to 4, every sample is checked from FFmpeg's own history: decoded from the same two
// previous samples, the model must equal FFmpeg wherever the two roundings of the prediction agree,
// and differ by exactly that rounding difference (one step) elsewhere.
TEST(Spu2Adpcm, PredictingFiltersMatchFfmpegUpToTheRoundingOfThePrediction) {
    std::mt19937 random(7);
    int totalDiffering = 0;
    for (int filter = 1; filter <= 4; ++filter) {
        for (int shift = 0; shift <= 12; ++shift) {
            const std::vector<Block> blocks = steeredBlocks(filter, shift, 12, random);
            const std::vector<std::int16_t> ffmpeg = ffmpegDecode(blocks);
            ASSERT_EQ(ffmpeg.size(), blocks.size() * 28);
            int equal = 0, differing = 0;
            for (std::size_t n = 0; n < ffmpeg.size(); ++n) {
                const std::int32_t s1 = n >= 1 ? ffmpeg[n - 1] : 0;
                const std::int32_t s2 = n >= 2 ? ffmpeg[n - 2] : 0;
                // Decode a block holding this one sample first, from FFmpeg's history.
                Block single{};
                single[0] = blocks[n / 28][0];
                single[2] = static_cast<std::uint8_t>(nibbleOf(blocks[n / 28], static_cast<int>(n % 28)));
                const std::int16_t model = modelDecode({single}, s1, s2)[0];
                const std::int32_t p = kFilters[filter][0] * s1 + kFilters[filter][1] * s2;
                const std::int32_t roundingDifference = ((p + 32) >> 6) - p / 64;
                EXPECT_EQ(model - ffmpeg[n], roundingDifference)
                    << "filter " << filter << " shift " << shift << " sample " << n;
                ++(roundingDifference == 0 ? equal : differing);
            }
            EXPECT_GT(equal, 0);
            totalDiffering += differing;
        }
    }
    EXPECT_GT(totalDiffering, 0);  // the rounding difference was exercised, not only the agreeing cases
}

}  // namespace
