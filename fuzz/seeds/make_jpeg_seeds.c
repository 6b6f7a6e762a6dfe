/* Writes the JPEG seeds of the picture fuzz targets: tiny baseline, progressive, grey,
 * 4:4:4, restart-marker, arithmetic-coded and optimised-Huffman files.
 *   cc fuzz/seeds/make_jpeg_seeds.c -ljpeg -o /tmp/make_jpeg_seeds && /tmp/make_jpeg_seeds fuzz/corpus
 */
#include <jpeglib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* kVariants fills this by position, so a new field must not shift the others. The fields from grey
   to optimise are on/off switches, except restart, which is a count. */
typedef struct Variant {
    const char* name;
    int width, height, grey, progressive, sampling444, restart, arith, optimise, quality;
} Variant;

/* Returns 0 only when the file cannot be opened. Errors inside libjpeg go to the handler from
   jpeg_std_error, which prints a message and exits the process. */
static int Write(const char* dir, const char* sub, const Variant* v) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s/%s", dir, sub, v->name);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = (JDIMENSION)v->width;
    c.image_height = (JDIMENSION)v->height;
    c.input_components = v->grey ? 1 : 3;
    c.in_color_space = v->grey ? JCS_GRAYSCALE : JCS_RGB;
    /* Needs in_color_space to be set already, and resets the coding settings, so every choice
       below has to come after it. */
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, v->quality, TRUE);
    if (v->progressive) jpeg_simple_progression(&c);
    if (v->sampling444 && !v->grey) {
        /* For colour the defaults sample the first component 2x2 and the others 1x1, which is
           4:2:0; all ones gives 4:4:4. */
        for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    /* Counted in MCUs, with 0 for no markers. At 4:2:0 an MCU covers 16x16 pixels, so the 32x16
       restart seed has two, with one marker between them. */
    c.restart_interval = (unsigned)v->restart;
    c.arith_code = v->arith ? TRUE : FALSE;
    c.optimize_coding = v->optimise ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    const int comps = c.input_components;
    unsigned char* row = malloc((size_t)v->width * (size_t)comps);
    while (c.next_scanline < c.image_height) {
        /* The cast keeps the low byte: in row 0, x = 9 gives 261, stored as 5. */
        for (int x = 0; x < v->width * comps; ++x)
            row[x] = (unsigned char)(x * 29 + (int)c.next_scanline * 13);
        JSAMPROW r = row;
        /* Advances c.next_scanline, which is what ends the loop. */
        jpeg_write_scanlines(&c, &r, 1);
    }
    /* Writes out what is still buffered, so it must run before fclose. */
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    free(row);
    fclose(f);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    static const Variant kVariants[] = {
        {"baseline_420.jpg", 16, 16, 0, 0, 0, 0, 0, 0, 75},
        {"baseline_444_odd.jpg", 13, 7, 0, 0, 1, 0, 0, 0, 90},
        {"grey.jpg", 9, 9, 1, 0, 0, 0, 0, 0, 50},
        {"progressive.jpg", 24, 16, 0, 1, 0, 0, 0, 0, 80},
        {"progressive_grey.jpg", 8, 5, 1, 1, 0, 0, 0, 0, 60},
        {"restart.jpg", 32, 16, 0, 0, 0, 1, 0, 0, 70},
        {"arithmetic.jpg", 16, 8, 0, 0, 0, 0, 1, 0, 70},
        {"optimised.jpg", 17, 3, 0, 0, 0, 0, 0, 1, 95},
        {"one_pixel.jpg", 1, 1, 0, 0, 0, 0, 0, 0, 75},
    };
    /* Both folders must already exist under CORPUS_DIR, as fopen does not create them. */
    const char* subs[] = {"decode_image", "image_read"};
    for (size_t s = 0; s < 2; ++s) {
        for (size_t i = 0; i < sizeof kVariants / sizeof kVariants[0]; ++i) {
            if (!Write(argv[1], subs[s], &kVariants[i])) {
                fprintf(stderr, "cannot write %s\n", kVariants[i].name);
                return 1;
            }
        }
    }
    return 0;
}
