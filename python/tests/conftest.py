# The package under test: the one built in place in python/ (scripts/test-python.sh) when
# its extension is there, else an installed one.
import glob
import os
import sys

package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if glob.glob(os.path.join(package_root, "jbigcodec", "_jbigcodec*.so")):
    sys.path.insert(0, package_root)
