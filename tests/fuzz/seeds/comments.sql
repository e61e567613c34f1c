-- the row's id; {fn none} ?
select id /* ? ' /* */ */ from t where id = ? and s = {fn ucase('--')}