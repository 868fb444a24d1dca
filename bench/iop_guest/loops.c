/* Loop-heavy IOP code for the translation benchmark: an insertion sort and an Adler-style checksum over the
   sorted words, the kind of work an IOP module does on its buffers. Built with the cross tools by build.sh. */
typedef unsigned int u32;

static void sort_words(u32* w, u32 n) {
    for (u32 i = 1; i < n; ++i) {
        u32 v = w[i];
        u32 j = i;
        while (j > 0 && w[j - 1] > v) {
            w[j] = w[j - 1];
            --j;
        }
        w[j] = v;
    }
}

static u32 checksum_bytes(const unsigned char* p, u32 n) {
    u32 a = 1, b = 0;
    for (u32 i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

u32 bench_entry(u32* w, u32 n) {
    sort_words(w, n);
    return checksum_bytes((const unsigned char*)w, n * 4);
}
