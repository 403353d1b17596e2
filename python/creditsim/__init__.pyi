from ._creditsim import (
    Error as Error,
    Outcome as Outcome,
    __version__ as __version__,
    correl as correl,
    simulate as simulate,
)
