/*
 * Renders one expected frame with a newly loaded reference host, so no parameter value carries
 * over from an earlier call. Parameters are set by name before the render, which then pulls its
 * input through a callback that turns the caller's bytes into a host world. A failure in loading,
 * setting, parsing the rate or rendering is thrown as a runtime_error with the host's message.
 */
#include "oracle.h"

#include <cstring>
#include <stdexcept>

#include "host.h"
#include "io/frame_io.h"

namespace frei0r_test {

std::vector<uint8_t> ReferenceFrame(const Sets& sets, const std::string& fps, long long frame, int width,
                                    int height, const Input& input) {
    refhost::HostOptions options;
    options.modulePath = PLEATWISE_MODULE_PATH;
    options.threads = 2;
    refhost::Host host;
    std::string error;
    if (!host.Load(options, error)) throw std::runtime_error(error);
    for (const auto& [name, value] : sets) {
        if (!host.SetParam(name, value, error)) throw std::runtime_error(error);
    }
    refhost::RenderRequest request;
    if (!refhost::ParseFrameRate(fps, request.time, error)) throw std::runtime_error(error);
    request.frame = frame;
    request.width = width;
    request.height = height;
    request.layer = [&](A_long t, refhost::HostWorld& world, std::string&) {
        // The host asks by time, which need not be that of the rendered frame, so t is turned back
        // into a frame number.
        const std::vector<uint8_t> bytes = input(refhost::FrameAtTime(request.time, t));
        pwio::Image img;
        img.width = width;
        img.height = height;
        img.rgba.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) img.rgba[i] = float(bytes[i]) / 255.0f;
        pwio::ImageToWorld(img, 8, world.Row(0), world.RowBytes());
        return true;
    };
    refhost::RenderResult result = host.Render(request);
    if (!result.ok()) throw std::runtime_error(result.error);
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4u);
    // Copied by row because the world's rows may be padded, while the returned buffer is packed.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(width) * 4u, result.output->Row(y), size_t(width) * 4u);
    return out;
}

}  // namespace frei0r_test
