from ._creditsim import Error as Error, __version__ as __version__
