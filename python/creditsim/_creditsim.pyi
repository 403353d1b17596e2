# Type stubs of the extension module. The public API is re-exported by the
# package; see __init__.pyi.

__version__: str

class Error(ValueError):
    problems: list[str]
