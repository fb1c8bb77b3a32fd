# The compiled module's calls, as __init__.py uses them.
from typing import Any, Callable, Optional

import numpy

VERSION: str
LAYER_FULL: int
DEFAULT_MAX_PIXELS: int
DEFAULT_MAX_MEMORY: int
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

class DecoderSettings:
    # -1: the library's default (max_memory, threads); max_pixels 0: none.
    def __init__(self, layer: int, max_pixels: int, max_memory: int, white_is_1: bool, threads: int) -> None: ...

class EncoderSettings:
    # -1: the library's (or the profile's) default.
    def __init__(self, fax: bool, layers: int, rows_per_stripe: int, typical_prediction: int,
                 two_line_template: int, max_at_offset: int, white_is_1: bool, threads: int) -> None: ...

# (result, pixels or None, width, rows, bits per pixel); the rows that came whatever the result.
def decode(data: Any, settings: DecoderSettings, unpack: bool,
           out: Optional[numpy.ndarray]) -> tuple[int, Optional[numpy.ndarray], int, int, int]: ...

class StreamEncoder:
    def __init__(self, settings: EncoderSettings) -> None: ...
    def start(self, width: int, height: Optional[int], bits_per_pixel: int) -> bytes: ...
    def push(self, pixels: Any, count: int, stride: int) -> bytes: ...
    def finish(self) -> bytes: ...

class StreamDecoder:
    def __init__(self, settings: DecoderSettings, unpack: bool,
                 on_rows: Optional[Callable[[numpy.ndarray, int], None]], block_rows: int) -> None: ...
    def feed(self, data: Any) -> tuple[int, Optional[numpy.ndarray], int]: ...
    def finish(self) -> tuple[int, Optional[numpy.ndarray]]: ...
    def info(self) -> Optional[dict]: ...
    def output(self) -> Optional[tuple[int, Optional[int], int]]: ...
