// The row coders are made for each kind of row (template, adaptive pixel at its
// default place or moved, typical pair or not, deterministic prediction or not), so
// that the pixel loops test none of it. withKinds turns the kinds known at run time
// into template arguments, in one place for the decoder and the encoder:
//   withKinds(f, a, b) calls f.template operator()<a, b>().
#pragma once

template <bool... Kinds, typename F>
inline decltype(auto) withKinds(F&& f) {
    return f.template operator()<Kinds...>();
}

template <bool... Kinds, typename F, typename... Rest>
inline decltype(auto) withKinds(F&& f, bool next, Rest... rest) {
    if (next) return withKinds<Kinds..., true>(f, rest...);
    return withKinds<Kinds..., false>(f, rest...);
}
