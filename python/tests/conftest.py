# The package under test: the one in the folder $JBIGCODEC_TEST_PACKAGE names (the
# sanitized build of scripts/test-python.sh --sanitize), else the one built in place in
# python/ (scripts/test-python.sh) when its extension is there, else an installed one.
import glob
import os
import sys

package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if os.environ.get("JBIGCODEC_TEST_PACKAGE"):
    sys.path.insert(0, os.environ["JBIGCODEC_TEST_PACKAGE"])
elif glob.glob(os.path.join(package_root, "jbigcodec", "_jbigcodec*.so")):
    sys.path.insert(0, package_root)
