"""What the seed scripts share: writing named seeds into a corpus folder."""
import os


def write_seeds(seeds, out, what):
    """Each seed's bytes into OUT under its name; says how many."""
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    print(f'{len(seeds)} {what} in {out}')
