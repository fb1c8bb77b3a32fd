# The compiled module's calls, as __init__.py uses them.
from typing import Any, Optional

import numpy

VERSION: str
LAYER_FULL: int
DONE: int
ERR_NOMEM: int
ERR_ARGUMENT: int
ERR_FORMAT: int
ERR_UNSUPPORTED: int
ERR_DATA: int
ERR_TRUNCATED: int
ERR_STRIPE_END: int
ERR_ABORTED: int
ERR_LIMIT: int
ERR_BUFFER: int
ERR_STATE: int
ERR_CALLBACK: int
ERR_HEIGHT: int
ORDER_HITOLO: int
ORDER_SEQ: int
ORDER_ILEAVE: int
ORDER_SMID: int
OPT_LRLTWO: int
OPT_VLENGTH: int
OPT_TPDON: int
OPT_TPBON: int
OPT_DPON: int
OPT_DPPRIV: int
OPT_DPLAST: int
MAX_LAYERS: int
MAX_AT_OFFSET: int

def _set_error_class(cls: type) -> None: ...
def error_text(code: int) -> str: ...
def info(data: Any) -> dict: ...
def decode(
    data: Any, layer: int, max_pixels: int, max_memory: int, unpack: bool = False
) -> tuple[numpy.ndarray, int, int, int]: ...
def encode(
    pixels: Any,
    width: int,
    height: int,
    bits_per_pixel: int,
    layers: int,
    rows_per_stripe: int,
    typical_prediction: bool,
    two_line_template: bool,
    max_at_offset: int,
) -> bytes: ...

class StreamDecoder:
    def __init__(self, layer: int, max_pixels: int, max_memory: int) -> None: ...
    def feed(self, data: Any) -> tuple[int, Optional[numpy.ndarray], int]: ...
    def finish(self) -> tuple[int, Optional[numpy.ndarray]]: ...
    def info(self) -> Optional[dict]: ...
    def output(self) -> Optional[tuple[int, Optional[int], int]]: ...
