// Whole disks captured the way worse drives give them back: every track of a standard
// geometry laid out as flux (flux_fixture.h) with jitter, a speed error and an uneven speed,
// each revolution with its own noise. The same captures are decoded here and by the peer.
#pragma once

#include "flux_fixture.h"

namespace pc::fluxtest {

struct Perturbation {
    const char* name;      // also the file name of its capture
    const char* geometry;  // ours
    const char* peer;      // the peer's name of the format
    Capture k;
    int revolutions = 2;
};

// The capture of every track of `image` laid out in geometry `p.geometry`.
inline std::unique_ptr<Disk> perturbed_disk(const Perturbation& p, const std::vector<std::uint8_t>& image) {
    const StandardGeometry& g = *geometry_by_name(p.geometry);
    std::vector<std::pair<int, std::vector<FluxRevolution>>> tracks;
    const std::size_t per_track = static_cast<std::size_t>(g.sectors) * 512;
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < g.heads; ++h) {
            const std::size_t at = static_cast<std::size_t>(c * g.heads + h) * per_track;
            const Track t = standard_track(g, c, h, image.data() + at);
            std::vector<FluxRevolution> revs;
            for (int r = 0; r < p.revolutions; ++r) {
                Capture k = p.k;
                k.seed = p.k.seed * 7919u + static_cast<std::uint32_t>((c * 2 + h) * 16 + r);
                revs.push_back(capture(t, k));
            }
            tracks.push_back({c * 2 + h, std::move(revs)});
        }
    return flux_disk(tracks, p.k.sample_hz);
}

}  // namespace pc::fluxtest
