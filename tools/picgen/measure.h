// The measuring mode: figures that say how much the generated pictures look like
// photographed paper, per picture of a Resources folder.
//
// Every frame figure is taken on the frame's paper: its opaque pixels (alpha 255),
// eroded by 6 px, with luminance 0.299 R + 0.587 G + 0.114 B in levels 0..255. Lengths
// are given for 1080-line pictures and scaled by height / 1080 (and rounded) for others.
//
//   p2/p98       2nd over 98th percentile of the paper's luminance.
//   ge250        percentage of the paper at luminance 250 or above.
//   mean         mean luminance of the paper.
//   contrast     mean, over the paper, of the luminance's standard deviation in the
//                9 x 9 window centred on each pixel (the erosion keeps it on paper).
//   fine/broad   detail energy in two bands, each the mean square over the paper of a
//                difference of Gaussian blurs taken over opaque paper only (normalised,
//                so the transparent surround does not count as an edge), G_s being a
//                blur of sigma s px. A Gaussian of sigma s passes half the amplitude of
//                a sine of period 5.3 s, so fine = G0.7 - G2.25 holds structures about
//                2-6 px across (pixel grain below that is noise, not crease detail) and
//                broad = G2.25 - G15 structures 6-40 px across.
//   run_med_D, run_max_D, runs_gt_0.3D, runs
//                crease runs. A crease is a ridge or valley line of the luminance: the
//                Hessian of G2 (L) gives, per pixel, the second derivative of largest
//                magnitude and the direction across the line. Line pixels are the maxima
//                of that magnitude across the line (thinned to one pixel) above half the
//                high threshold, which is the larger of 0.25 levels/px^2 and the 95th
//                percentile of the magnitude over the paper. Line pixels join into a run
//                when they have the same sign (ridge or valley), directions within 20
//                degrees, and touch (8-neighbours) or lie on each other's line within
//                10 px (bridging where another line crosses or the line fades); a run is
//                so a straight-ish stretch of one line. A run counts if it holds a pixel
//                over the high threshold and spans at least 10 px; its length is its
//                extent along its principal axis, in units of D, the diameter of the disc
//                with the sheet's area (opaque photo or mask). run_med_D is the
//                length-weighted median (half of all crease length lies in runs at least
//                this long, so a dust of short fragments cannot hide long lines).
//   corr         crease-detail correlation with the neighbouring frame (the next of the
//                sequence; the previous for the last): the fine detail L - G2.25 of both,
//                compared in 96 x 96 windows centred every 48 px on this frame's paper;
//                per window the largest normalised correlation, over shifts up to 20 px
//                each way, of the pixels on paper in both frames (at least 1024); the
//                mean over windows.
//   thin_lines, thin_px
//                isolated thin lines anywhere in the photo as it is seen over mid grey
//                (luminance a L + (1 - a) 128): pixels at least 10 levels darker, or
//                lighter, than both points 2 px away on either side across some direction
//                but not along it, in a line at most 2 px wide (the pixels across that
//                stand out by half as much), leaving out the lit and dark pairs of a crease
//                edge (a line of the other sign within 3 px across). Such pixels of one
//                sign join into 8-connected runs; thin_lines counts the runs spanning at
//                least 8 px, thin_px their pixels. A fibre is fainter than that; an ink
//                stroke, a pencil line or a hairline edge is not.
//   in_p99, in_max  99th percentile and maximum of the photo's alpha inside the mask
//                (mask alpha >= 128, eroded by 6 mask pixels; photo sampled at the same
//                normalised place).
//   out_n, out_max  pixels (and their largest alpha) of the photo with alpha above 0
//                more than 4 px away from the sheet (opaque photo or mask).
//
// paper.jpg, on its whole luminance:
//   mean, std    mean and standard deviation.
//   beta         slope of the radially averaged power spectrum P(k) ~ k^-beta, fitted on
//                20 log-spaced bins between the wavelengths 4 and 512 px, on the central
//                1024 x 1024 crop with its mean removed and a Hann window; beta_fine and
//                beta_coarse fit the halves 4-45 and 45-512 px alone, since a power law
//                must hold across the range, not only on average.
//   aniso        ratio of the larger to the smaller eigenvalue of the summed gradient
//                structure tensor (central differences of G1 (L)): how much more the
//                luminance changes across the fibres' direction than along it (1 when
//                no direction is preferred).
//   block8       mean absolute step between neighbouring pixels across 8-px block
//                boundaries over the mean step elsewhere, rows and columns together.
#pragma once

#include <string>

namespace picgen {

// Measures every picture of the Resources folder dir and prints the figures to stdout:
// an aligned table, or with tsv one "picture<TAB>figure<TAB>value" line per figure.
// Returns 0, or 1 when a picture cannot be read.
int RunMeasure(const std::string& dir, bool tsv, int threads);

}  // namespace picgen
